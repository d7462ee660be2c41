#include "input/ScoreFileParser.hh"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "ScoreNumber.hh"
#include "input/EventCount.hh"
#include "input/InputError.hh"
#include "system/ShownName.hh"

namespace {

enum class Kind {
  kEvents,
  kDetector,
  kScorer,
  kCount,
  kIndex,
  kSumAll,
  kOther
};

using Words = std::vector<std::string_view>;

Kind Classify(const Words& words) {
  const std::string_view first = words[0];
  if (first == "index:") return Kind::kIndex;
  if (first == "MultiFunctionalDet:") return Kind::kDetector;
  if (first == "PrimitiveScorer:") return Kind::kScorer;
  if (first == "SUM" && words.size() > 1 && words[1] == "ALL") {
    return Kind::kSumAll;
  }
  if (first == "Number" && words.size() > 2 && words[1] == "of") {
    if (words[2] == "events") return Kind::kEvents;
    if (words[2] == "entries=") return Kind::kCount;
  }
  return Kind::kOther;
}

bool IsBlank(char c) { return ScoreFileParser::IsBlank(c); }
bool IsControl(char c) { return ScoreFileParser::IsControl(c); }

// Splits a line into its words, as views into it in a list reused from line
// to line, and tells whether the line holds a control character: one pass
// over its bytes.
bool SplitWords(std::string_view line, Words& words) {
  words.clear();
  bool control = false;
  std::size_t start = 0;
  bool inWord = false;
  for (std::size_t pos = 0; pos < line.size(); ++pos) {
    const char c = line[pos];
    control |= IsControl(c);
    if (IsBlank(c)) {
      if (inWord) words.push_back(line.substr(start, pos - start));
      inWord = false;
    } else if (!inWord) {
      start = pos;
      inWord = true;
    }
  }
  if (inWord) words.push_back(line.substr(start));
  return control;
}

std::string_view TrimLeft(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  return line.substr(pos);
}

bool IsMergedReportLine(const Words& words) {
  return words.size() == 12 && words[6] == "Average";
}

}  // namespace

// What strtod reads whole: the entire word must be the number.
bool ScoreFileParser::ReadWhole(std::string_view word, G4double& value) {
  if (word.empty()) return false;
  const char* first = word.data();
  const char* last = first + word.size();
  const char* end = nullptr;
  value = ScoreNumber::Read(first, last, &end);
  return end == last;
}

ParsedRun ScoreFileParser::Parse(const std::string& file, std::string_view text,
                                 const EntrySink& sink) {
  ScoreFileParser parser(file, sink);
  std::size_t number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool terminated = end != std::string_view::npos;
    if (!terminated) end = text.size();
    parser.Line(++number, text.substr(pos, end - pos), terminated);
    pos = end + 1;
  }
  return parser.Finish(number);
}

ParsedRun ScoreFileParser::Parse(InputFile& input, const EntrySink& sink) {
  ScoreFileParser parser(input.Name(), sink);
  std::size_t number = 0;
  std::string_view line;
  InputFile::End end = InputFile::End::kNewline;
  while (input.NextLine(line, end)) {
    ++number;
    if (end == InputFile::End::kTooLong) parser.TooLong(number, line);
    parser.Line(number, line, end == InputFile::End::kNewline);
  }
  return parser.Finish(number);
}

ScoreFileParser::ScoreFileParser(const std::string& file, EntrySink sink,
                                 CountSink countSink)
    : theSink(std::move(sink)), theCountSink(std::move(countSink)) {
  theRun.file = file;
}

void ScoreFileParser::Line(std::size_t number, std::string_view line,
                           bool terminated) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (SplitWords(line, theWords)) {
    for (const char c : line) {
      if (IsControl(c)) {
        Fail(number, "control character " +
                         InputError::Quote(std::string_view(&c, 1)) +
                         " in the line (binary data?)");
      }
    }
  }
  const Words& words = theWords;
  if (words.empty()) return;
  if (!terminated) {
    Fail(number,
         "the file ends inside this line, with no end of line (truncated?)");
  }
  switch (Classify(words)) {
    case Kind::kEvents:
      return EventsLine(number, words);
    case Kind::kDetector:
      if (theExpect == Expect::kEntries) CloseBlock(number, false);
      if (theExpect != Expect::kDetector) break;
      return DetectorLine(number, words);
    case Kind::kScorer:
      if (theExpect != Expect::kScorer) break;
      return ScorerLine(number, words);
    case Kind::kCount:
      if (theExpect != Expect::kCount) break;
      return CountLine(number, words);
    case Kind::kIndex:
      if (theExpect != Expect::kEntries) break;
      return IndexLine(number, words);
    case Kind::kSumAll:
      if (theExpect != Expect::kEntries) break;
      return SumAllLine(number, words);
    case Kind::kOther:
      break;
  }
  FailExpected(number, TrimLeft(line));
}

void ScoreFileParser::TooLong(std::size_t number, std::string_view line) {
  // What is wrong with the line shows in its first bytes almost always,
  // and is told as for a line of any length (messages quote only the
  // start of a line); only a line that is right as far as it goes is
  // refused for its length.
  Line(number, line, true);
  Fail(number, "the line is longer than " +
                   std::to_string(InputFile::kMaxLine) +
                   " bytes (binary data?)");
}

void ScoreFileParser::EventsLine(std::size_t number, const Words& words) {
  if (theExpect != Expect::kEvents) {
    Fail(number, "a second events line (the first is line " +
                     std::to_string(theRun.eventsLine) + ")");
  }
  if (words.size() != 6 || words[3] != "processed" || words[4] != ":") {
    Fail(number,
         "malformed events line: expected 'Number of events processed : N'");
  }
  G4double n = 0;
  if (!ReadWhole(words[5], n)) {
    Fail(number,
         "event count " + InputError::Quote(words[5]) + " is not a number");
  }
  G4long count = 0;
  if (const char* problem = EventCount::Problem(words[5], n, count)) {
    Fail(number, "event count " + InputError::Quote(words[5]) + " " + problem);
  }
  theRun.nEvents = n;
  theRun.eventCount = count;
  theRun.eventsLine = number;
  theExpect = Expect::kDetector;
}

void ScoreFileParser::DetectorLine(std::size_t number, const Words& words) {
  if (words.size() != 2) {
    Fail(number,
         "malformed detector line: expected 'MultiFunctionalDet: NAME' with "
         "a name of one word");
  }
  ParsedRun::Block& block = theRun.blocks.emplace_back();
  for (const std::string_view word : words) {
    block.detectorWords.emplace_back(word);
  }
  block.line = number;
  theCountLine = 0;
  theSumAllLine = 0;
  theIndexLines = 0;
  theExpect = Expect::kScorer;
}

void ScoreFileParser::ScorerLine(std::size_t number, const Words& words) {
  if (words.size() != 2) {
    Fail(number,
         "malformed scorer line: expected 'PrimitiveScorer: NAME' with a "
         "name of one word");
  }
  ParsedRun::Block& block = theRun.blocks.back();
  const G4String& detector = block.detectorWords[1];
  const G4String scorer(words[1]);
  const auto [sameBlock, isNew] =
      theBlockLines.emplace(std::make_pair(detector, scorer), block.line);
  if (!isNew) {
    Fail(number, "scorer " + InputError::Quote(scorer) + " of detector " +
                     InputError::Quote(detector) +
                     " already has a block at line " +
                     std::to_string(sameBlock->second));
  }
  const auto [first, isFirst] =
      theFirstDetector.emplace(scorer, std::make_pair(detector, block.line));
  if (!isFirst && first->second.first != detector) {
    theRun.warnings.push_back(
        ShownName(theRun.file) + ":" + std::to_string(number) +
        ": warning: primitive scorer " + InputError::Quote(scorer) +
        " also appears under detector " +
        InputError::Quote(first->second.first) + " (line " +
        std::to_string(first->second.second) +
        "); both share one event total, which then counts this run's "
        "events once for each");
  }
  block.scorerName = scorer;
  theExpect = Expect::kCount;
}

void ScoreFileParser::CountLine(std::size_t number, const Words& words) {
  if (words.size() != 4) {
    Fail(number, "malformed count line: expected 'Number of entries= N'");
  }
  G4double n = 0;
  if (!ReadWhole(words[3], n)) {
    Fail(number,
         "entry count " + InputError::Quote(words[3]) + " is not a number");
  }
  if (!(n >= 0) || std::isinf(n) || n != std::floor(n)) {
    Fail(number, "entry count " + InputError::Quote(words[3]) +
                     " must be a whole number of at least 0");
  }
  theRun.blocks.back().nEntries = n;
  theCountLine = number;
  theCountWord = G4String(words[3]);
  theBins.Clear(n);
  theExpect = Expect::kEntries;
}

void ScoreFileParser::IndexLine(std::size_t number, const Words& words) {
  if (words.size() != 6 || words[2] != "=" || words[4] != "+-(REL)") {
    Fail(number,
         std::string("malformed index line: expected "
                     "'index: INDEX = VALUE +-(REL) ERROR'") +
             (IsMergedReportLine(words)
                  ? "; this is a line of a merged report, not of a run's "
                    "score file"
                  : ""));
  }
  const G4double value = RequireNumber(number, words[3], "value");
  const G4double error = RequireNumber(number, words[5], "relative error");
  AcceptIndex(number, EntryLine{words[1], value, error, false});
}

void ScoreFileParser::AcceptIndex(std::size_t number, const EntryLine& entry) {
  CheckIndex(number, entry.index, entry.bin, entry.value);
  Keep(entry);
}

void ScoreFileParser::CheckIndex(std::size_t number, std::string_view index,
                                 const IndexBins::Key* bin, G4double value) {
  const IndexBins::Seen* first = bin != nullptr
                                     ? theBins.FirstOf(*bin, number)
                                     : theBins.FirstOf(index, number);
  if (first != nullptr) FailRepeated(number, index, *first);
  ++theIndexLines;
  theRun.profile.Value(value);
}

void ScoreFileParser::SumAllLine(std::size_t number, const Words& words) {
  if (words.size() != 6 || words[2] != "=" || words[4] != "+-") {
    Fail(number, "malformed SUM ALL line: expected 'SUM ALL = VALUE +- ERROR'");
  }
  CheckOneSumAll(number);
  const G4double value = RequireNumber(number, words[3], "value");
  const G4double error = RequireNumber(number, words[5], "error");
  AcceptSumAll(number, EntryLine{words[1], value, error, true});
}

void ScoreFileParser::FailRepeated(std::size_t number, std::string_view index,
                                   const IndexBins::Seen& first) const {
  Fail(number,
       "index " + InputError::Quote(index) +
           (first.key.Text() == index
                ? " appears twice in the block"
                : " is the same bin as " + InputError::Quote(first.key.Text()) +
                      " in the block") +
           " (first at line " + std::to_string(first.line) + ")");
}

void ScoreFileParser::CheckOneSumAll(std::size_t number) const {
  if (theSumAllLine != 0) {
    Fail(number, "a second SUM ALL line in the block (the first is line " +
                     std::to_string(theSumAllLine) + ")");
  }
}

void ScoreFileParser::AcceptSumAll(std::size_t number, const EntryLine& entry) {
  theSumAllLine = number;
  theRun.profile.Value(entry.value);
  Keep(entry);
}

void ScoreFileParser::ScannedEntry(std::size_t number, std::string_view line,
                                   const EntryLine& entry) {
  // As Line: an entry line outside a block's entries is not what was
  // expected there (a detector line closes the block before).
  if (theExpect != Expect::kEntries) FailExpected(number, TrimLeft(line));
  if (entry.sumAll) {
    CheckOneSumAll(number);
    AcceptSumAll(number, entry);
  } else {
    AcceptIndex(number, entry);
  }
}

void ScoreFileParser::Keep(const EntryLine& entry) {
  if (theSink) {
    theSink(theRun, entry);
  } else {
    theRun.blocks.back().entries.push_back(
        {G4String(entry.index), entry.value, entry.word5, entry.sumAll});
  }
}

void ScoreFileParser::CloseBlock(std::size_t number, bool atEnd) {
  const ParsedRun::Block& block = theRun.blocks.back();
  const G4double indexLines = static_cast<G4double>(theIndexLines);
  const bool hasSumAll = theSumAllLine != 0;
  if (indexLines == block.nEntries && hasSumAll) {
    theRun.profile.AddBlock(theBins, theIndexLines);
    theExpect = Expect::kDetector;
    return;
  }
  const std::string scorer = "scorer " + InputError::Quote(block.scorerName);
  if (atEnd && (indexLines < block.nEntries || !hasSumAll)) {
    Fail(number, "the file ends inside the block of " + scorer +
                     " begun at line " + std::to_string(block.line) +
                     " (truncated?): it has " + std::to_string(theIndexLines) +
                     " of " + theCountWord + " index lines and " +
                     (hasSumAll ? "its" : "no") + " SUM ALL line");
  }
  if (indexLines != block.nEntries) {
    Fail(theCountLine, "'Number of entries= " + theCountWord +
                           "' but the block of " + scorer + " has " +
                           std::to_string(theIndexLines) + " index lines");
  }
  Fail(block.line, "the block of " + scorer + " has no SUM ALL line");
}

ParsedRun ScoreFileParser::Finish(std::size_t lastLine) {
  switch (theExpect) {
    case Expect::kEvents:
      Fail(0, lastLine == 0 ? "the file is empty"
                            : "no events line 'Number of events processed : "
                              "N' in the file");
    case Expect::kDetector:
      Fail(theRun.eventsLine,
           "no scorer block ('MultiFunctionalDet:' line) follows the events "
           "line");
    case Expect::kScorer:
    case Expect::kCount:
      Fail(lastLine,
           "the file ends inside the header of the block begun at "
           "line " +
               std::to_string(theRun.blocks.back().line) + " (truncated?)");
    case Expect::kEntries:
      CloseBlock(lastLine, true);
      break;
  }
  return std::move(theRun);
}

G4double ScoreFileParser::RequireNumber(std::size_t number,
                                        std::string_view word,
                                        const char* role) const {
  G4double value = 0;
  if (!ReadWhole(word, value)) {
    Fail(number, std::string(role) + " " + InputError::Quote(word) +
                     " is not a number");
  }
  return value;
}

void ScoreFileParser::Fail(std::size_t line, const std::string& message) const {
  throw InputError(theRun.file, line, message);
}

void ScoreFileParser::FailExpected(std::size_t line,
                                   std::string_view found) const {
  const char* expected = "";
  switch (theExpect) {
    case Expect::kEvents:
      expected = "the events line 'Number of events processed : N'";
      break;
    case Expect::kDetector:
      expected = "a 'MultiFunctionalDet: NAME' line";
      break;
    case Expect::kScorer:
      expected = "'PrimitiveScorer: NAME' after the detector line";
      break;
    case Expect::kCount:
      expected = "'Number of entries= N' after the scorer line";
      break;
    case Expect::kEntries:
      expected =
          "an 'index:' line, the 'SUM ALL' line or the next "
          "'MultiFunctionalDet:' line";
      break;
  }
  Fail(line, std::string("expected ") + expected + ", found " +
                 InputError::Quote(found));
}
