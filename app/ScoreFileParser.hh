// Checks the text of one run's score file against the block grammar and
// splits it into words, producing a ParsedRun or an InputError that names
// the line and what was expected there. Touches no shared state, so files
// can be parsed on any thread.
//
//   Number of events processed : COUNT          once, before the first block
//   MultiFunctionalDet: NAME                    a block: this line,
//   PrimitiveScorer: NAME                       this one,
//   Number of entries= N                        this one, then in any order
//   index: INDEX = VALUE +-(REL) ERROR          exactly N of these
//   SUM ALL = VALUE +- ERROR                    and exactly one of these
//
// Words are separated by blanks or tabs; a CR before the LF and blank lines
// are ignored. Every line ends with an end of line: a file whose last line
// lacks one was cut off while it was written, perhaps inside a number that
// would still read as one. A number is what strtod reads whole, inf and nan
// included.
#ifndef ScoreFileParser_hh
#define ScoreFileParser_hh

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IndexBin.hh"
#include "ParsedRun.hh"

class ScoreFileParser {
 public:
  // The name is the file as the user gave it, for messages.
  static ParsedRun Parse(const std::string& file, std::string_view text);

 private:
  enum class Expect { kEvents, kDetector, kScorer, kCount, kEntries };

  explicit ScoreFileParser(const std::string& file);

  // A line is terminated when an end of line follows it; only the last
  // line of a file can lack one.
  void Line(std::size_t number, std::string_view line, bool terminated);
  void EventsLine(std::size_t number, const std::vector<G4String>& words);
  void DetectorLine(std::size_t number, std::vector<G4String>&& words);
  void ScorerLine(std::size_t number, const std::vector<G4String>& words);
  void CountLine(std::size_t number, const std::vector<G4String>& words);
  void IndexLine(std::size_t number, std::vector<G4String>&& words);
  void SumAllLine(std::size_t number, std::vector<G4String>&& words);
  void CloseBlock(std::size_t number, bool atEnd);
  void Finish(std::size_t lastLine);

  // Reads a value word of an entry line; anything strtod does not read
  // whole is an error naming the word's role.
  void RequireNumber(std::size_t number, const G4String& word,
                     const char* role) const;
  [[noreturn]] void Fail(std::size_t line, const std::string& message) const;
  [[noreturn]] void FailExpected(std::size_t line,
                                 std::string_view found) const;

  ParsedRun theRun;
  Expect theExpect = Expect::kEvents;

  // The open block: where its count and SUM ALL lines are (0 for none yet),
  // the count as written, how many index lines it has, and the line and
  // text where each of its bins was first seen.
  std::size_t theCountLine = 0;
  G4String theCountWord;
  std::size_t theSumAllLine = 0;
  std::size_t theIndexLines = 0;
  std::unordered_map<IndexBin, std::pair<std::size_t, G4String>, IndexBin::Hash>
      theBinLines;

  // Blocks seen so far: by detector and scorer name, and the first
  // detector of each scorer name.
  std::map<std::pair<G4String, G4String>, std::size_t> theBlockLines;
  std::map<G4String, std::pair<G4String, std::size_t>> theFirstDetector;
};

#endif
