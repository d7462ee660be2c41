/*
 * Turns the lines of a run's score file into a ParsedRun, or throws an InputError. The state
 * theExpect goes from the events line to a detector, its scorer, its count and its entries, and a
 * line the state does not allow ends the parse. Entry lines are checked for repeated bins, feed
 * the run's profile, then go to the sink, or into the block without one. A block stays open until
 * the next detector line or the end of the file, when its counts are compared. Finish comes last:
 * it closes the last block and moves the run out.
 */
#include "input/ScoreFileParser.hh"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "input/EventCount.hh"
#include "input/InputError.hh"
#include "input/ScoreFileLine.hh"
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
using Entry = ScoreFileLine::Entry;

// Needs at least one word, since words[0] is read unchecked; Line returns on a blank line before
// calling this. "entries=" is a single word, so "Number of entries= 5" is a count line while
// "Number of entries = 5" is kOther.
Kind Classify(const Words& words) {
  switch (ScoreFileLine::EntryOf(words.data(), words.size())) {
    case Entry::kIndex:
      return Kind::kIndex;
    case Entry::kSumAll:
      return Kind::kSumAll;
    case Entry::kNone:
      break;
  }
  const std::string_view first = words[0];
  if (first == "MultiFunctionalDet:") return Kind::kDetector;
  if (first == "PrimitiveScorer:") return Kind::kScorer;
  if (first == "Number" && words.size() > 2 && words[1] == "of") {
    if (words[2] == "events") return Kind::kEvents;
    if (words[2] == "entries=") return Kind::kCount;
  }
  return Kind::kOther;
}

// Only adds a hint to the message for an index line that is already refused; it never decides
// whether a line is accepted.
bool IsMergedReportLine(const Words& words) {
  return words.size() == 12 && words[6] == "Average";
}

bool Shaped(Entry kind, const Words& words) {
  return ScoreFileLine::Shaped(kind, words.data(), words.size());
}

bool ReadWhole(std::string_view word, G4double& value) {
  return ScoreFileLine::ReadWhole(word, value);
}

}  // namespace

ParsedRun ScoreFileParser::Parse(const std::string& file, std::string_view text,
                                 const EntrySink& sink) {
  ScoreFileParser parser(file, sink);
  std::size_t number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool terminated = end != std::string_view::npos;
    // A last line without LF runs to the end of the text; pos then becomes size + 1 and the loop
    // ends. A text that does end in LF gives no extra empty line.
    if (!terminated) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    if (ScoreFileLine::TooLong(line.size())) {
      // TooLong always throws, so the second ++number below never counts the same line twice.
      parser.TooLong(++number, line.substr(0, ScoreFileLine::kMaxLine));
    }
    parser.Line(++number, line, terminated);
    pos = end + 1;
  }
  return parser.Finish(number);
}

// The same parse from a file read line by line. Line numbers start at 1 here too, which lets 0
// stand for "no line yet" in the parser's fields.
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
  line = ScoreFileLine::WithoutCr(line);
  // Nearly every line of a score file is an entry line: read whole in one
  // pass, it is taken as a scanned one is. Any other line, or one that is
  // not quite an entry line, is split and told what is wrong with it.
  if (terminated) {
    const ScoreFileLine::EntryWords entry = ScoreFileLine::ReadEntry(line);
    if (entry.kind != Entry::kNone) {
      return ScannedEntry(number, line,
                          EntryLine{entry.index, entry.value, entry.word5,
                                    entry.kind == Entry::kSumAll});
    }
  }
  // Checked before the words and the missing end of line, so that binary data is reported as such
  // and not as a truncated or unexpected line.
  if (const char* control = ScoreFileLine::FirstControl(line)) {
    Fail(number, "control character " +
                     InputError::Quote(std::string_view(control, 1)) +
                     " in the line (binary data?)");
  }
  ScoreFileLine::Split(line, theWords);
  const Words& words = theWords;
  // Blank lines are skipped in every state, even a last one without an end of line.
  if (words.empty()) return;
  // A last line that looks complete is refused as well: an error of 0.1 may be all that is left of
  // 0.12.
  if (!terminated) {
    Fail(number,
         "the file ends inside this line, with no end of line (truncated?)");
  }
  // A case that breaks is a line in the wrong place and ends in FailExpected. Index and SUM ALL
  // lines get this far only when ReadEntry refused them, so their handlers are here to say what is
  // wrong.
  switch (Classify(words)) {
    case Kind::kEvents:
      return EventsLine(number, words);
    case Kind::kDetector:
      // CloseBlock either throws or sets theExpect to kDetector, so after a complete block the
      // next check lets this line open a new one.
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
  FailExpected(number, ScoreFileLine::TrimLeft(line));
}

// Never returns: either Line throws or the Fail after it does. The line is passed as terminated so
// that the cut is not mistaken for a truncated file.
void ScoreFileParser::TooLong(std::size_t number, std::string_view line) {
  // What is wrong with the line shows in its first bytes almost always,
  // and is told as for a line of any length (messages quote only the
  // start of a line); only a line that is right as far as it goes is
  // refused for its length.
  Line(number, line, true);
  Fail(number, "the line is longer than " +
                   std::to_string(ScoreFileLine::kMaxLine) +
                   " bytes (binary data?)");
}

void ScoreFileParser::EventsLine(std::size_t number, const Words& words) {
  // EventsLine alone moves the state out of kEvents, so any other state means that an events line
  // was already accepted.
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
  // Set before any index line can come, as CheckIndex hands the number of events to the profile
  // with each one.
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
  // Both words are kept, so the detector's name is detectorWords[1], as ScorerLine reads it.
  for (const std::string_view word : words) {
    block.detectorWords.emplace_back(word);
  }
  block.line = number;
  // The counters belong to one block. A theSumAllLine of 0 means that the block has had no SUM ALL
  // line so far.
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
  // emplace leaves an existing entry alone, so on a repeat sameBlock still holds the line of the
  // first block with this detector and scorer.
  const auto [sameBlock, isNew] =
      theBlockLines.emplace(std::make_pair(detector, scorer), block.line);
  if (!isNew) {
    Fail(number, "scorer " + InputError::Quote(scorer) + " of detector " +
                     InputError::Quote(detector) +
                     " already has a block at line " +
                     std::to_string(sameBlock->second));
  }
  // Keyed by the scorer alone, this remembers the first detector that had it. With a scorer under
  // A, B and C, B adds the warning and C only raises the count to 2 and moves lastLine;
  // CountSharedNames words the rest. Repeated pairs have failed above, so each increment is a new
  // detector.
  const auto [first, isFirst] =
      theFirstDetector.emplace(scorer, std::make_pair(detector, block.line));
  if (!isFirst && first->second.first != detector) {
    SharedName& shared = theSharedNames[scorer];
    shared.lastLine = block.line;
    if (shared.detectors++ == 0) {
      shared.warning = theRun.warnings.size();
      theRun.warnings.push_back(
          ShownName(theRun.file) + ":" + std::to_string(number) +
          ": warning: primitive scorer " + InputError::Quote(scorer) +
          " also appears under detector " +
          InputError::Quote(first->second.first) + " (line " +
          std::to_string(first->second.second) +
          "); both share one event total, which then counts this run's "
          "events once for each");
    }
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
  // Written as !(n >= 0) so that nan is refused too. Infinity equals its own floor and needs its
  // own test. 1e3 passes as 1000 and 2.5 does not; 0 is allowed, and such a block needs only its
  // SUM ALL line.
  if (!(n >= 0) || std::isinf(n) || n != std::floor(n)) {
    Fail(number, "entry count " + InputError::Quote(words[3]) +
                     " must be a whole number of at least 0");
  }
  theRun.blocks.back().nEntries = n;
  theCountLine = number;
  // A copy of the count as spelled, for the messages of CloseBlock: the words are views of a line
  // that is gone by then.
  theCountWord = G4String(words[3]);
  theBins.Clear(n);
  theExpect = Expect::kEntries;
}

void ScoreFileParser::IndexLine(std::size_t number, const Words& words) {
  if (!Shaped(Entry::kIndex, words)) {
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

// Checked first, so a repeated bin throws before the sink or the block gets the entry.
void ScoreFileParser::AcceptIndex(std::size_t number, const EntryLine& entry) {
  CheckIndex(number, entry.index, entry.bin, entry.value, entry.word5);
  Keep(entry);
}

// The bin and the hashes may come worked out beforehand; whichever pointer is null is worked out
// here from the index text. Only lines that are not repeats are counted in theIndexLines, which
// CloseBlock compares with the block's count.
void ScoreFileParser::CheckIndex(std::size_t number, std::string_view index,
                                 const IndexBins::Key* bin, G4double value,
                                 G4double relative,
                                 const RunProfile::Hashed* hashed) {
  const IndexBins::Key key = bin != nullptr ? *bin : IndexBins::KeyOf(index);
  const IndexBins::Seen* first = theBins.FirstOf(key, number);
  if (first != nullptr) FailRepeated(number, index, *first);
  ++theIndexLines;
  if (hashed != nullptr) {
    theRun.profile.Index(*hashed, index, value, relative, theRun.nEvents);
  } else {
    theRun.profile.Index(RunProfile::Key(key), index, value, relative,
                         theRun.nEvents);
  }
}

void ScoreFileParser::SumAllLine(std::size_t number, const Words& words) {
  if (!Shaped(Entry::kSumAll, words)) {
    Fail(number, "malformed SUM ALL line: expected 'SUM ALL = VALUE +- ERROR'");
  }
  // Before the numbers are read, so a second SUM ALL line is reported as that even when its
  // numbers are bad. It must also precede AcceptSumAll, which sets the line this looks at.
  CheckOneSumAll(number);
  const G4double value = RequireNumber(number, words[3], "value");
  const G4double error = RequireNumber(number, words[5], "error");
  AcceptSumAll(number, EntryLine{words[1], value, error, true});
}

// Bins are compared by value, so the two texts may differ: 0.1-0.2 after 1e-1-2.0e-1 is told as
// the same bin, with the earlier spelling quoted.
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
  theRun.profile.SumAll(entry.value, entry.word5);
  Keep(entry);
}

void ScoreFileParser::ScannedEntry(std::size_t number, std::string_view line,
                                   const EntryLine& entry) {
  // As Line: an entry line outside a block's entries is not what was
  // expected there (a detector line closes the block before).
  if (theExpect != Expect::kEntries)
    FailExpected(number, ScoreFileLine::TrimLeft(line));
  // SUM ALL does not end the block: the state stays kEntries, and index lines may still follow it.
  if (entry.sumAll) {
    CheckOneSumAll(number);
    AcceptSumAll(number, entry);
  } else {
    AcceptIndex(number, entry);
  }
}

// With a sink the block's entries stay empty and the sink gets the run as parsed so far, its last
// block being the open one. Without one the index text is copied, since the entry only views it.
void ScoreFileParser::Keep(const EntryLine& entry) {
  if (theSink) {
    theSink(theRun, entry);
  } else {
    theRun.blocks.back().entries.push_back(
        {G4String(entry.index), entry.value, entry.word5, entry.sumAll});
  }
}

// Returns only for a complete block. For a count of 3 with 2 index lines, the end of the file is
// told as truncation at the last line, while a following detector line puts the blame on the count
// line. With 4 index lines and a SUM ALL line, the count line is blamed in both cases.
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
  // What is left is a block with the right number of index lines and no SUM ALL line, followed by
  // another detector line.
  Fail(block.line, "the block of " + scorer + " has no SUM ALL line");
}

ParsedRun ScoreFileParser::Finish(std::size_t lastLine) {
  switch (theExpect) {
    case Expect::kEvents:
      Fail(0, lastLine == 0 ? "the file is empty"
                            : "no events line 'Number of events processed : "
                              "N' in the file");
    // Line closes a block only when the next detector line is at hand, and that line moves the
    // state on to kScorer, so kDetector here means that no block was ever begun.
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
  CountSharedNames();
  // A member is not moved by a plain return, so the move is spelled out; the parser is not to be
  // used after it.
  return std::move(theRun);
}

void ScoreFileParser::CountSharedNames() {
  // Must match the text of the warning in ScorerLine letter for letter: if find fails, replace
  // throws std::out_of_range.
  const std::string shared = "); both share one event total";
  for (const auto& [scorer, name] : theSharedNames) {
    // With a single further detector the warning's "both" is already right and stays.
    if (name.detectors < 2) continue;
    std::string& warning = theRun.warnings[name.warning];
    warning.replace(warning.find(shared), shared.size(),
                    "), and under " + std::to_string(name.detectors - 1) +
                        " more detectors after this one (the last at line " +
                        std::to_string(name.lastLine) +
                        "); all share one event total");
  }
}

// Accepts inf and nan, which read as whole numbers; only a word that is not entirely a number
// fails.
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

// Always throws, and the callers rely on it: the code after a failed check takes the check as
// passed.
void ScoreFileParser::Fail(std::size_t line, const std::string& message) const {
  throw InputError(theRun.file, line, message);
}

// The expectation is worded from the state alone, so a new Expect value needs a case here, or the
// message names nothing.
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
