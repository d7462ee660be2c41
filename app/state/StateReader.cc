#include "state/StateReader.hh"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ScoreData.hh"
#include "ScorerData.hh"
#include "input/InputError.hh"
#include "state/StateField.hh"
#include "state/StateFormat.hh"
#include "state/StateLine.hh"
#include "system/ContentHasher.hh"

namespace {

// Reads the records as StateFormat describes them: it is the reader's walk
// of them, each record's line split into its words, each field read from
// the next word.
class Reader {
 public:
  Reader(const std::string& file, std::string_view text)
      : theFile(file), theText(text) {}

  MergedRuns Read();

  // The walk (StateFormat): the next line, which must be a record of this
  // keyword; its fields in order; and the end of its line.
  void Keyword(std::string_view keyword);
  template <typename Whole>
  void Integer(Whole& value, std::int64_t low, std::int64_t high);
  void Flag(bool& value);
  template <typename Real>
  void Number(Real& value);
  template <typename String>
  void Text(String& value);
  void Hash(ContentHash& value);
  void End() {
    if (theField != theWords.size()) Malformed();
  }

 private:
  // Splits the next line into its words; false at the end of the content.
  bool NextLine();
  // The word of the next field.
  std::string_view Field() {
    if (theField >= theWords.size()) Malformed();
    return theWords[theField++];
  }
  // Finds the checksum line, the last, and checks every byte before it.
  void CheckChecksum();
  void ReadScorer(MergedRuns& merged);
  // Refuses a record that counts more runs than the state holds, which no
  // merge of them makes.
  void CheckRuns(std::int64_t count, const char* what) const;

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
  std::size_t theField = 0;  // of the record, the next read
  std::string theScratch;
  std::int64_t theRuns = 0;  // the runs the state holds
  // The line of each scorer block read, by detector and scorer name.
  std::map<std::pair<G4String, G4String>, std::size_t> theBlocks;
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

void Reader::Keyword(std::string_view keyword) {
  if (!NextLine()) {
    ++theLine;
    Fail("the merge state ends early: expected a '" + std::string(keyword) +
         "' line");
  }
  if (theWords[0] != keyword) Malformed();
  theField = 1;
}

template <typename Whole>
void Reader::Integer(Whole& value, std::int64_t low, std::int64_t high) {
  std::int64_t read = 0;
  if (!StateField::ReadInteger(Field(), read) || read < low || read > high) {
    Malformed();
  }
  value = static_cast<Whole>(read);
}

void Reader::Flag(bool& value) {
  int read = 0;
  Integer(read, 0, 1);
  value = read == 1;
}

template <typename Real>
void Reader::Number(Real& value) {
  long double read = 0;
  if (!StateField::ReadNumber(Field(), read)) Malformed();
  value = static_cast<Real>(read);
}

template <typename String>
void Reader::Text(String& value) {
  if (!StateField::ReadText(Field(), theScratch)) Malformed();
  value = String(theScratch);
}

void Reader::Hash(ContentHash& value) {
  const std::optional<ContentHash> hash = ContentHash::FromHex(Field());
  if (!hash) Malformed();
  value = *hash;
}

void Reader::CheckChecksum() {
  // The checksum covers every byte before its own line, the last.
  std::string_view content = theText;
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  const std::size_t lastLine = content.rfind('\n');
  const std::string_view checksumLine = lastLine == std::string_view::npos
                                            ? std::string_view()
                                            : theText.substr(lastLine + 1);
  const std::string prefix = std::string(StateFormat::kChecksum) + ' ';
  if (checksumLine.substr(0, prefix.size()) != prefix ||
      theText.back() != '\n') {
    theLine = 0;
    Fail("damaged merge state: its checksum line is missing (truncated?)");
  }
  // The line it would have, written as the writer writes it.
  std::string expected;
  StateLine line(expected);
  const ContentHash checksum = ContentHasher::Of(theText.data(), lastLine + 1);
  StateFormat::Checksum(line, checksum);
  if (checksumLine != expected) {
    theLine = 0;
    Fail("damaged merge state: its content does not match its checksum");
  }
  theText = theText.substr(0, lastLine + 1);
}

MergedRuns Reader::Read() {
  // The tag line: the version decides how the rest is read, so it is
  // checked before the checksum, whose place a later version may move.
  if (theText.empty()) Malformed();
  std::int64_t version = 0;
  StateFormat::Tag(*this, version);
  if (version != StateFormat::kVersion) {
    Fail("a merge state of format version " + std::string(theWords[1]) +
         "; this scoremerge reads version " +
         std::to_string(StateFormat::kVersion) + " only");
  }
  CheckChecksum();

  std::int64_t digits = 0;
  std::int64_t maxExponent = 0;
  StateFormat::LongDouble(*this, digits, maxExponent);
  if (digits != StateFormat::kLongDoubleDigits ||
      maxExponent != StateFormat::kLongDoubleMaxExponent) {
    Fail("a merge state written where long double has " +
         std::string(theWords[1]) + " digits; here it has " +
         std::to_string(StateFormat::kLongDoubleDigits) +
         ", so merging on would round differently");
  }

  MergedRuns merged;
  StateFormat::Events(*this, merged.events);
  const std::size_t eventsLine = theLine;

  std::int64_t runs = 0;
  StateFormat::Runs(*this, runs);
  theRuns = runs;
  G4long runEvents = 0;
  for (std::int64_t i = 0; i < runs; ++i) {
    MergedRuns::Run& run = merged.runs.emplace_back();
    StateFormat::Run(*this, run);
    if (__builtin_add_overflow(runEvents, run.events, &runEvents)) {
      Fail(
          "damaged merge state: the events of its runs add up to more "
          "than 64 bits hold");
    }
  }
  if (runEvents != merged.events) {
    theLine = eventsLine;
    Fail("damaged merge state: its events line says " +
         std::to_string(merged.events) +
         ", but the events of its runs add "
         "up to " +
         std::to_string(runEvents));
  }

  std::int64_t totals = 0;
  StateFormat::EventTotals(*this, totals);
  for (std::int64_t i = 0; i < totals; ++i) {
    G4String name;
    G4double total = 0;
    StateFormat::Total(*this, name, total);
    if (!merged.eventTotals.emplace(name, total).second) Malformed();
  }

  std::int64_t scorers = 0;
  StateFormat::Scorers(*this, scorers);
  if (runs == 0 && scorers > 0) {
    Fail("damaged merge state: it holds scorers but no runs");
  }
  for (std::int64_t i = 0; i < scorers; ++i) ReadScorer(merged);
  if (NextLine()) Malformed();
  return merged;
}

void Reader::CheckRuns(std::int64_t count, const char* what) const {
  if (count > theRuns) {
    Fail("damaged merge state: " + std::string(what) + " counts " +
         std::to_string(count) + " runs, more than the state's " +
         std::to_string(theRuns));
  }
}

void Reader::ReadScorer(MergedRuns& merged) {
  RunRecords& records = merged.records;
  ScorerData* scorer = records.NewScorer({});
  std::int64_t entries = 0;
  StateFormat::Scorer(*this, *scorer, entries);
  const auto [block, isNew] = theBlocks.emplace(
      std::make_pair(scorer->theMFDName, scorer->thePSName), theLine);
  if (!isNew) {
    Fail("damaged merge state: the scorer block of " +
         InputError::Quote(scorer->thePSName) + " of detector " +
         InputError::Quote(scorer->theMFDName) +
         " is there twice (first at line " + std::to_string(block->second) +
         ")");
  }
  CheckRuns(scorer->theNFiles, "the scorer");
  // The merge walks a scorer's entries by its count, which the list must
  // hold: the indexed entries and the SUM ALL line.
  if (!(scorer->theNEntries + 1 == static_cast<G4double>(entries))) {
    Malformed();
  }
  std::vector<EntryExtras> extras;
  bool known = true;
  for (std::int64_t j = 0; j < entries; ++j) {
    ScoreData* entry = records.NewEntry(G4String(), 0, 0, false);
    EntryExtras& extra = extras.emplace_back();
    StateFormat::Entry(*this, *entry, extra);
    CheckRuns(entry->theNFiles, "the entry");
    CheckRuns(extra.theRuns, "the entry's extras");
    scorer->theScoreDataList.push_back(entry);
    entry->SetScorerData(scorer);
    if (extra.theRuns < 0) known = false;
  }
  if (known) {
    merged.extras.Set(*scorer, std::move(extras));
  } else {
    merged.extras.TakeScorer(*scorer, nullptr);
  }
  records.File().AddScorerData(scorer);
}

}  // namespace

namespace StateReader {

MergedRuns Read(const std::string& file, std::string_view text) {
  return Reader(file, text).Read();
}

}  // namespace StateReader
