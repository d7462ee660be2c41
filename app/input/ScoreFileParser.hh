// Checks the text of one run's score file against the block grammar and
// reads its values, producing a ParsedRun or an InputError that names the
// line and what was expected there. Touches no shared state, so files
// can be parsed on any thread.
//
//   Number of events processed : COUNT          once, before the first block
//   MultiFunctionalDet: NAME                    a block: this line,
//   PrimitiveScorer: NAME                       this one,
//   Number of entries= N                        this one, then in any order
//   index: INDEX = VALUE +-(REL) ERROR          exactly N of these
//   SUM ALL = VALUE +- ERROR                    and exactly one of these
//
// A line's words, its length, its control characters and its numbers are
// read as ScoreFileLine says; blank lines are ignored. Every line ends with
// an end of line: a file whose last line lacks one was cut off while it was
// written, perhaps inside a number that would still read as one.
#ifndef ScoreFileParser_hh
#define ScoreFileParser_hh

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/IndexBins.hh"
#include "input/IndexRun.hh"
#include "input/InputFile.hh"
#include "input/ParsedRun.hh"
#include "input/RunProfile.hh"
#include "input/ScoreFileLine.hh"

class ScoreFileParser {
 public:
  // An entry line as a sink gets it: a ParsedRun::Entry whose index is a
  // view into the file's text, valid during the call.
  struct EntryLine {
    std::string_view index;
    G4double value;
    G4double word5;  // the relative error, or SUM ALL's absolute error
    bool sumAll;
    // Split and read on another thread first (ScannedEntry), which may
    // have made what the sink wants of it there.
    bool scanned = false;
    // The index's bin worked out there too, or null.
    const IndexBins::Key* bin = nullptr;
  };

  // Takes each entry line as soon as it has passed the checks of its own
  // line, with the run as parsed so far (its last block is the entry's),
  // instead of the block keeping it. A later line can still make the file
  // an InputError.
  using EntrySink =
      std::function<void(const ParsedRun& run, const EntryLine& entry)>;

  // The name is the file as the user gave it, for messages.
  static ParsedRun Parse(const std::string& file, std::string_view text,
                         const EntrySink& sink = nullptr);
  // The lines of an input file as they are read, each refused as soon as
  // it breaks the grammar, so that a bad file is not read to its end.
  static ParsedRun Parse(InputFile& input, const EntrySink& sink = nullptr);

  // Takes a number of index lines at once, all of the run's last block, in
  // place of the sink, for a caller that has made what it wants of them
  // already (ScannedIndexLines).
  using CountSink =
      std::function<void(const ParsedRun& run, std::size_t count)>;

  // The parser fed line by line, for a reader that cuts the text itself
  // (ScoreFileScan): the lines in order, numbered from 1, then Finish. The
  // parser keeps copies of the sinks.
  ScoreFileParser(const std::string& file, EntrySink sink,
                  CountSink countSink = nullptr);
  // A line is terminated when an end of line follows it; only the last
  // line of a file can lack one. The line is without its end of line.
  void Line(std::size_t number, std::string_view line, bool terminated);
  // The first ScoreFileLine::kMaxLine bytes of a longer line: refused.
  [[noreturn]] void TooLong(std::size_t number, std::string_view line);
  // A line already found to be a well-formed index or SUM ALL line (six
  // words, the fixed ones in place, both numbers read whole, no control
  // character, terminated), its trailing CR removed: what Line would do
  // with it, without splitting it and reading its numbers again.
  void ScannedEntry(std::size_t number, std::string_view line,
                    const EntryLine& entry);
  // Lines numbered from number on that another thread found to be
  // well-formed index lines, as ScannedEntry takes each, their bins worked
  // out. With a count sink and inside a block's entries they are checked
  // in one go and handed to the count sink together; else one by one.
  struct ScannedIndex {
    std::string_view line;
    const IndexBins::Key* bin;
    G4double value;
    G4double error;
    // What the run's profile hashes of the line, or null: hashed here.
    const RunProfile::Hashed* hashed;
  };
  template <typename Lines>
  void ScannedIndexLines(std::size_t number, const Lines& lines,
                         std::size_t begin, std::size_t end);
  // The same for a run of index lines summed up where they were scanned
  // (IndexRun), the whole-number bins of its piece from wholes: taken at
  // once when none of its bins can repeat one of the block, else line by
  // line as ScannedIndexLines takes them.
  template <typename Lines>
  void SummedIndexLines(std::size_t number, const Lines& lines, IndexRun& run,
                        const std::uint32_t* wholes);
  // After the last line: the run, or the InputError of a file that ends
  // where it may not.
  ParsedRun Finish(std::size_t lastLine);

 private:
  enum class Expect { kEvents, kDetector, kScorer, kCount, kEntries };
  using Words = std::vector<std::string_view>;
  void EventsLine(std::size_t number, const Words& words);
  void DetectorLine(std::size_t number, const Words& words);
  void ScorerLine(std::size_t number, const Words& words);
  void CountLine(std::size_t number, const Words& words);
  void IndexLine(std::size_t number, const Words& words);
  void SumAllLine(std::size_t number, const Words& words);
  // The checks and keeping of an index or SUM ALL line once its shape
  // and numbers are known to be right.
  void AcceptIndex(std::size_t number, const EntryLine& entry);
  void CheckOneSumAll(std::size_t number) const;
  void AcceptSumAll(std::size_t number, const EntryLine& entry);
  void Keep(const EntryLine& entry);
  void CloseBlock(std::size_t number, bool atEnd);

  // Reads a value word of an entry line; anything strtod does not read
  // whole is an error naming the word's role.
  G4double RequireNumber(std::size_t number, std::string_view word,
                         const char* role) const;
  [[noreturn]] void Fail(std::size_t line, const std::string& message) const;
  [[noreturn]] void FailExpected(std::size_t line,
                                 std::string_view found) const;

  // An index line's bin, not seen before in the block, counted, and the
  // line taken into the run's profile.
  void CheckIndex(std::size_t number, std::string_view index,
                  const IndexBins::Key* bin, G4double value, G4double relative,
                  const RunProfile::Hashed* hashed = nullptr);
  [[noreturn]] void FailRepeated(std::size_t number, std::string_view index,
                                 const IndexBins::Seen& first) const;

  ParsedRun theRun;
  const EntrySink theSink;
  const CountSink theCountSink;
  Expect theExpect = Expect::kEvents;
  // The words of the line being read, as views into the file's text.
  Words theWords;

  // The open block: where its count and SUM ALL lines are (0 for none yet),
  // the count as written, how many index lines it has, and the line and
  // text where each of its bins was first seen.
  std::size_t theCountLine = 0;
  G4String theCountWord;
  std::size_t theSumAllLine = 0;
  std::size_t theIndexLines = 0;
  IndexBins theBins;

  // Blocks seen so far: by detector and scorer name, and the first
  // detector of each scorer name.
  std::map<std::pair<G4String, G4String>, std::size_t> theBlockLines;
  std::map<G4String, std::pair<G4String, std::size_t>> theFirstDetector;
  // Each scorer name found under more detectors than its first: its
  // warning (in the run's warnings), how many detectors more and the line
  // of the last one's block. One warning a name, however many detectors.
  struct SharedName {
    std::size_t warning = 0;
    std::size_t detectors = 0;
    std::size_t lastLine = 0;
  };
  std::map<G4String, SharedName> theSharedNames;
  // Says in each shared name's warning how many detectors more share it.
  void CountSharedNames();
};

template <typename Lines>
void ScoreFileParser::ScannedIndexLines(std::size_t number, const Lines& lines,
                                        std::size_t begin, std::size_t end) {
  if (!theCountSink || theExpect != Expect::kEntries) {
    for (std::size_t i = begin; i < end; ++i, ++number) {
      const ScannedIndex line = lines[i];
      ScannedEntry(number, line.line,
                   EntryLine{line.bin->text, line.value, line.error, false,
                             true, line.bin});
    }
    return;
  }
  for (std::size_t i = begin; i < end; ++i, ++number) {
    const ScannedIndex line = lines[i];
    CheckIndex(number, line.bin->text, line.bin, line.value, line.error,
               line.hashed);
  }
  theCountSink(theRun, end - begin);
}

template <typename Lines>
void ScoreFileParser::SummedIndexLines(std::size_t number, const Lines& lines,
                                       IndexRun& run,
                                       const std::uint32_t* wholes) {
  const std::size_t begin = run.Begin();
  const std::size_t count = run.Count();
  const bool taken =
      theCountSink && theExpect == Expect::kEntries &&
      ((run.BinsOf() == IndexRun::Bins::kWhole &&
        theBins.TakeWholes(wholes + run.WholeBegin(), count, number)) ||
       (run.BinsOf() == IndexRun::Bins::kRanges &&
        theBins.TakeRanges(run.Texts(), run.Ranges().data(), count, number)));
  if (!taken) return ScannedIndexLines(number, lines, begin, run.End());
  theIndexLines += count;
  RunProfile& profile = theRun.profile;
  profile.Join(run.Profile());
  for (std::size_t i = begin; i < run.End() && profile.Chancing(); ++i) {
    const ScannedIndex line = lines[i];
    profile.Chance(line.value, line.error, theRun.nEvents);
  }
  theCountSink(theRun, count);
}

#endif
