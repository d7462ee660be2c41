#include "state/StateWriter.hh"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScoreData.hh"
#include "ScorerData.hh"
#include "state/StateField.hh"
#include "state/StateFormat.hh"
#include "state/StateSignature.hh"
#include "system/ContentHasher.hh"
#include "system/WorkerPool.hh"

namespace {

// Collects lines, hashing and writing them in large pieces, so that a state
// of millions of entries is never held whole.
class LineSink {
 public:
  explicit LineSink(std::ostream& out) : theOut(out) {}

  std::string& Line() { return theBuffer; }
  void EndLine() {
    theBuffer += '\n';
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
    theBuffer = "checksum " + theChecksum.Digest().Hex() + "\n";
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
  ContentHasher theChecksum;
};

void Field(std::string& line, long double value) {
  line += ' ';
  StateField::AppendNumber(line, value);
}

void Count(std::string& line, std::int64_t value) {
  line += ' ';
  StateField::AppendInteger(line, value);
}

void Text(std::string& line, std::string_view text) {
  line += ' ';
  StateField::AppendText(line, text);
}

// The entries whose lines are made as one piece.
constexpr std::size_t kEntriesAtOnce = 1024;

void WriteEntry(std::string& line, const ScoreData& entry) {
  line += "entry";
  Text(line, entry.theIndex);
  Count(line, entry.theIsSumAll ? 1 : 0);
  Count(line, entry.theNFiles);
  Count(line, entry.theNEvents);
  Field(line, entry.theScoreDivideError);
  Field(line, entry.theInvErrorExp2);
  Field(line, entry.theScoreTot);
  Field(line, entry.theScore);
  Field(line, entry.theScoreSq);
  Field(line, entry.theScoreError);
}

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
                  std::size_t end, std::string& line) {
  for (std::size_t j = first; j < end; ++j) {
    WriteEntry(line, *scorer.theScoreDataList[j]);
    const EntryExtras* extra =
        extras != nullptr && j < extras->size() ? &(*extras)[j] : nullptr;
    Count(line, extra != nullptr ? extra->theRuns : -1);
    Field(line, extra != nullptr ? extra->theErrorTotSq : 0);
    line += '\n';
  }
}

}  // namespace

namespace StateWriter {

void Write(const FileData& file,
           const std::map<G4String, G4double>& eventTotals, G4long events,
           const std::vector<MergedRuns::Run>& runs, const MergedExtras& extras,
           std::ostream& out, WorkerPool* pool) {
  LineSink sink(out);
  std::string& line = sink.Line();
  line += StateSignature::kTag;
  Count(line, StateFormat::kVersion);
  sink.EndLine();
  line += "long-double";
  Count(line, StateFormat::kLongDoubleDigits);
  Count(line, StateFormat::kLongDoubleMaxExponent);
  sink.EndLine();
  line += "events";
  Count(line, events);
  sink.EndLine();
  line += "runs";
  Count(line, static_cast<std::int64_t>(runs.size()));
  sink.EndLine();
  for (const MergedRuns::Run& run : runs) {
    line += "run";
    Text(line, run.hash.Hex());
    Count(line, run.scoredNothing ? 1 : 0);
    Count(line, run.events);
    Text(line, run.file);
    sink.EndLine();
  }
  line += "event-totals";
  Count(line, static_cast<std::int64_t>(eventTotals.size()));
  sink.EndLine();
  for (const auto& [name, total] : eventTotals) {
    line += "total";
    Text(line, name);
    Field(line, total);
    sink.EndLine();
  }
  line += "scorers";
  Count(line, static_cast<std::int64_t>(file.theScorerDataList.size()));
  sink.EndLine();
  WorkerPool alone(1);
  WorkerPool& threads = pool != nullptr ? *pool : alone;
  const std::vector<ScorerData*>& scorers = file.theScorerDataList;
  threads.Run(scorers.size(),
              [&](std::size_t s) { CheckOwnEntries(*scorers[s]); });
  for (const ScorerData* scorer : scorers) {
    line += "scorer";
    Text(line, scorer->theMFDName);
    Text(line, scorer->thePSName);
    Field(line, scorer->theNEvents);
    Field(line, scorer->theNEntries);
    Count(line, scorer->theNFiles);
    Count(line, static_cast<std::int64_t>(scorer->theScoreDataList.size()));
    sink.EndLine();
    const std::vector<EntryExtras>* own = extras.Of(*scorer);
    const std::size_t entries = scorer->theScoreDataList.size();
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
