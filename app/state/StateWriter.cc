#include "state/StateWriter.hh"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScoreData.hh"
#include "ScorerData.hh"
#include "state/StateFormat.hh"
#include "state/StateLine.hh"
#include "system/ContentHasher.hh"
#include "system/WorkerPool.hh"

namespace {

// Collects lines, hashing and writing them in large pieces, so that a state
// of millions of entries is never held whole.
class LineSink {
 public:
  explicit LineSink(std::ostream& out) : theOut(out), theLine(theBuffer) {}

  // Where the next record goes, then Wrote.
  StateLine& Line() { return theLine; }
  void Wrote() {
    if (theBuffer.size() >= kFlushBytes) Flush();
  }
  // Lines made elsewhere, after those collected.
  void Lines(const std::string& text) {
    Flush();
    theChecksum.Update(text.data(), text.size());
    theOut.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void Finish() {
    Flush();
    const ContentHash checksum = theChecksum.Digest();
    StateFormat::Checksum(theLine, checksum);
    theOut.write(theBuffer.data(),
                 static_cast<std::streamsize>(theBuffer.size()));
    theOut.flush();
  }

 private:
  static constexpr std::size_t kFlushBytes = 1 << 20;

  void Flush() {
    if (theBuffer.empty()) return;
    theChecksum.Update(theBuffer.data(), theBuffer.size());
    theOut.write(theBuffer.data(),
                 static_cast<std::streamsize>(theBuffer.size()));
    theBuffer.clear();
  }

  std::ostream& theOut;
  std::string theBuffer;
  StateLine theLine;
  ContentHasher theChecksum;
};

// The entries whose lines are made as one piece.
constexpr std::size_t kEntriesAtOnce = 1024;

// The state gives each entry its owner by where it stands: every entry of
// a scorer's list must be its own, listed once (a merge of runs never lists
// one entry twice). An entry listed by another scorer too fails there.
void CheckOwnEntries(const ScorerData& scorer) {
  std::vector<const ScoreData*> entries(scorer.theScoreDataList.begin(),
                                        scorer.theScoreDataList.end());
  std::sort(entries.begin(), entries.end());
  const bool own = std::all_of(
      entries.begin(), entries.end(),
      [&](const ScoreData* entry) { return entry->theScorerData == &scorer; });
  if (!own ||
      std::adjacent_find(entries.begin(), entries.end()) != entries.end()) {
    throw std::logic_error(
        "an entry of scorer " + scorer.thePSName +
        " is shared with another scorer; it cannot be written as a state");
  }
}

// The lines of the entries from first to end of a scorer's list, each with
// its extras, or -1 and 0 where they are unknown.
void WriteEntries(const ScorerData& scorer,
                  const std::vector<EntryExtras>* extras, std::size_t first,
                  std::size_t end, std::string& text) {
  static const EntryExtras kUnknown{-1, 0};
  StateLine line(text);
  for (std::size_t j = first; j < end; ++j) {
    const EntryExtras& extra =
        extras != nullptr && j < extras->size() ? (*extras)[j] : kUnknown;
    StateFormat::Entry(line, *scorer.theScoreDataList[j], extra);
  }
}

}  // namespace

namespace StateWriter {

void Write(const FileData& file,
           const std::map<G4String, G4double>& eventTotals, G4long events,
           const std::vector<MergedRuns::Run>& runs, const MergedExtras& extras,
           std::ostream& out, WorkerPool* pool) {
  LineSink sink(out);
  StateLine& line = sink.Line();
  StateFormat::Tag(line, StateFormat::kVersion);
  StateFormat::LongDouble(line, StateFormat::kLongDoubleDigits,
                          StateFormat::kLongDoubleMaxExponent);
  StateFormat::Events(line, events);
  const std::size_t runCount = runs.size();
  StateFormat::Runs(line, runCount);
  for (const MergedRuns::Run& run : runs) {
    StateFormat::Run(line, run);
    sink.Wrote();
  }
  const std::size_t totalCount = eventTotals.size();
  StateFormat::EventTotals(line, totalCount);
  for (const auto& [name, total] : eventTotals) {
    StateFormat::Total(line, name, total);
    sink.Wrote();
  }
  const std::vector<ScorerData*>& scorers = file.theScorerDataList;
  const std::size_t scorerCount = scorers.size();
  StateFormat::Scorers(line, scorerCount);
  sink.Wrote();
  WorkerPool alone(1);
  WorkerPool& threads = pool != nullptr ? *pool : alone;
  threads.Run(scorers.size(),
              [&](std::size_t s) { CheckOwnEntries(*scorers[s]); });
  for (const ScorerData* scorer : scorers) {
    const std::size_t entries = scorer->theScoreDataList.size();
    StateFormat::Scorer(line, *scorer, entries);
    sink.Wrote();
    const std::vector<EntryExtras>* own = extras.Of(*scorer);
    threads.InOrder((entries + kEntriesAtOnce - 1) / kEntriesAtOnce,
                    [&](std::size_t p, std::string& text) {
                      WriteEntries(*scorer, own, p * kEntriesAtOnce,
                                   std::min(entries, (p + 1) * kEntriesAtOnce),
                                   text);
                    },
                    [&sink](const std::string& text) { sink.Lines(text); });
  }
  sink.Finish();
}

}  // namespace StateWriter
