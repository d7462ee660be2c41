#include "state/StateReader.hh"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ScoreData.hh"
#include "ScorerData.hh"
#include "input/InputError.hh"
#include "state/StateField.hh"
#include "state/StateFormat.hh"
#include "state/StateSignature.hh"
#include "system/ContentHasher.hh"

namespace {

class Reader {
 public:
  Reader(const std::string& file, std::string_view text)
      : theFile(file), theText(text) {}

  MergedRuns Read();

 private:
  // Splits the next line into its words; false at the end of the content.
  bool NextLine();
  // The next line, which must begin with this word and have this many
  // fields after it.
  void Expect(std::string_view keyword, std::size_t fields);

  std::int64_t Integer(std::size_t field, std::int64_t low,
                       std::int64_t high = INT64_MAX);
  long double Number(std::size_t field);
  G4String Text(std::size_t field);

  [[noreturn]] void Fail(const std::string& message) const {
    throw InputError(theFile, theLine, message);
  }
  [[noreturn]] void Malformed() const {
    Fail("malformed merge state line: not what this version writes there");
  }

  const std::string& theFile;
  std::string_view theText;
  std::size_t thePosition = 0;
  std::size_t theLine = 0;
  std::vector<std::string_view> theWords;
  std::string theScratch;
};

bool Reader::NextLine() {
  if (thePosition >= theText.size()) return false;
  std::size_t end = theText.find('\n', thePosition);
  if (end == std::string_view::npos) end = theText.size();
  const std::string_view line = theText.substr(thePosition, end - thePosition);
  thePosition = end + 1;
  ++theLine;
  theWords.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = line.find(' ', start);
    theWords.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return true;
}

void Reader::Expect(std::string_view keyword, std::size_t fields) {
  if (!NextLine()) {
    ++theLine;
    Fail("the merge state ends early: expected a '" + std::string(keyword) +
         "' line");
  }
  if (theWords[0] != keyword || theWords.size() != fields + 1) Malformed();
}

std::int64_t Reader::Integer(std::size_t field, std::int64_t low,
                             std::int64_t high) {
  std::int64_t value = 0;
  if (!StateField::ReadInteger(theWords[field], value) || value < low ||
      value > high) {
    Malformed();
  }
  return value;
}

long double Reader::Number(std::size_t field) {
  long double value = 0;
  if (!StateField::ReadNumber(theWords[field], value)) Malformed();
  return value;
}

G4String Reader::Text(std::size_t field) {
  if (!StateField::ReadText(theWords[field], theScratch)) Malformed();
  return G4String(theScratch);
}

MergedRuns Reader::Read() {
  // The tag line: the version decides how the rest is read, so it is
  // checked before the checksum, whose place a later version may move.
  NextLine();
  if (theWords.size() != 2 || theWords[0] != StateSignature::kTag) {
    Malformed();
  }
  std::int64_t version = 0;
  if (!StateField::ReadInteger(theWords[1], version)) Malformed();
  if (version != StateFormat::kVersion) {
    Fail("a merge state of format version " + std::string(theWords[1]) +
         "; this scoremerge reads version " +
         std::to_string(StateFormat::kVersion) + " only");
  }

  // The checksum covers every byte before its own line, the last.
  std::string_view content = theText;
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  const std::size_t lastLine = content.rfind('\n');
  const std::string_view checksumLine = lastLine == std::string_view::npos
                                            ? std::string_view()
                                            : content.substr(lastLine + 1);
  const std::string_view prefix = "checksum ";
  if (checksumLine.substr(0, prefix.size()) != prefix ||
      theText.back() != '\n') {
    theLine = 0;
    Fail("damaged merge state: its checksum line is missing (truncated?)");
  }
  if (checksumLine.substr(prefix.size()) !=
      ContentHasher::Of(theText.data(), lastLine + 1).Hex()) {
    theLine = 0;
    Fail("damaged merge state: its content does not match its checksum");
  }
  theText = theText.substr(0, lastLine + 1);

  Expect("long-double", 2);
  if (Integer(1, 0) != StateFormat::kLongDoubleDigits ||
      Integer(2, 0) != StateFormat::kLongDoubleMaxExponent) {
    Fail("a merge state written where long double has " +
         std::string(theWords[1]) + " digits; here it has " +
         std::to_string(StateFormat::kLongDoubleDigits) +
         ", so merging on would round differently");
  }

  MergedRuns merged;
  Expect("events", 1);
  merged.events = Integer(1, 0);

  Expect("runs", 1);
  const std::int64_t runs = Integer(1, 0);
  for (std::int64_t i = 0; i < runs; ++i) {
    Expect("run", 4);
    const std::optional<ContentHash> hash = ContentHash::FromHex(theWords[1]);
    if (!hash) Malformed();
    merged.runs.push_back(
        {Text(4), *hash, Integer(2, 0, 1) == 1, Integer(3, 1)});
  }

  Expect("event-totals", 1);
  const std::int64_t totals = Integer(1, 0);
  for (std::int64_t i = 0; i < totals; ++i) {
    Expect("total", 2);
    const G4String name = Text(1);
    const long double total = Number(2);
    if (!merged.eventTotals.emplace(name, static_cast<G4double>(total))
             .second) {
      Malformed();
    }
  }

  Expect("scorers", 1);
  const std::int64_t scorers = Integer(1, 0);
  RunRecords& records = merged.records;
  for (std::int64_t i = 0; i < scorers; ++i) {
    Expect("scorer", 6);
    ScorerData* scorer = records.NewScorer({G4String(), Text(1)});
    scorer->thePSName = Text(2);
    scorer->theNEvents = static_cast<G4double>(Number(3));
    scorer->theNEntries = static_cast<G4double>(Number(4));
    scorer->theNFiles = static_cast<G4int>(Integer(5, 1, INT32_MAX));
    const std::int64_t entries = Integer(6, 1);
    std::vector<EntryExtras> extras;
    bool known = true;
    // The merge walks a scorer's entries by its count, which the list must
    // hold: the indexed entries and the SUM ALL line.
    if (!(scorer->theNEntries + 1 == static_cast<G4double>(entries))) {
      Malformed();
    }
    for (std::int64_t j = 0; j < entries; ++j) {
      Expect("entry", 12);
      const G4String index = Text(1);
      const std::int64_t sumAll = Integer(2, 0);
      if (sumAll > 1) Malformed();
      ScoreData* entry = records.NewEntry(index, 0, 0, sumAll == 1);
      entry->theIndex = index;
      entry->theNFiles = static_cast<G4int>(Integer(3, 1, INT32_MAX));
      entry->theNEvents = static_cast<G4int>(Integer(4, INT32_MIN, INT32_MAX));
      entry->theScoreDivideError = Number(5);
      entry->theInvErrorExp2 = Number(6);
      entry->theScoreTot = Number(7);
      entry->theScore = Number(8);
      entry->theScoreSq = Number(9);
      entry->theScoreError = Number(10);
      scorer->theScoreDataList.push_back(entry);
      entry->SetScorerData(scorer);
      const std::int64_t runsWithEntry = Integer(11, -1);
      if (runsWithEntry < 0) known = false;
      extras.push_back({runsWithEntry, Number(12)});
    }
    if (known) {
      merged.extras.Set(*scorer, std::move(extras));
    } else {
      merged.extras.TakeScorer(*scorer, nullptr);
    }
    records.File().AddScorerData(scorer);
  }
  if (NextLine()) Malformed();
  return merged;
}

}  // namespace

namespace StateReader {

MergedRuns Read(const std::string& file, std::string_view text) {
  return Reader(file, text).Read();
}

}  // namespace StateReader
