#include "state/StateWriter.hh"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "ScoreData.hh"
#include "ScorerData.hh"
#include "input/ContentHasher.hh"
#include "input/StateSignature.hh"
#include "state/StateField.hh"
#include "state/StateFormat.hh"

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

}  // namespace

namespace StateWriter {

void Write(const FileData& file,
           const std::map<G4String, G4double>& eventTotals, G4long events,
           const std::vector<MergedRuns::Run>& runs, const MergedExtras& extras,
           std::ostream& out) {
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
  std::unordered_set<const ScoreData*> written;
  for (const ScorerData* scorer : file.theScorerDataList) {
    line += "scorer";
    Text(line, scorer->theMFDName);
    Text(line, scorer->thePSName);
    Field(line, scorer->theNEvents);
    Field(line, scorer->theNEntries);
    Count(line, scorer->theNFiles);
    Count(line, static_cast<std::int64_t>(scorer->theScoreDataList.size()));
    sink.EndLine();
    for (std::size_t j = 0; j < scorer->theScoreDataList.size(); ++j) {
      const ScoreData* entry = scorer->theScoreDataList[j];
      // The state gives each entry its owner by where it stands; a merge of
      // runs never lists one entry twice.
      if (entry->theScorerData != scorer || !written.insert(entry).second) {
        throw std::logic_error(
            "an entry of scorer " + scorer->thePSName +
            " is shared with another scorer; it cannot be written as a state");
      }
      WriteEntry(line, *entry);
      // The extras, or -1 and 0 where they are unknown.
      const EntryExtras* extra = extras.Find(*scorer, j);
      Count(line, extra != nullptr ? extra->theRuns : -1);
      Field(line, extra != nullptr ? extra->theErrorTotSq : 0);
      sink.EndLine();
    }
  }
  sink.Finish();
}

}  // namespace StateWriter
