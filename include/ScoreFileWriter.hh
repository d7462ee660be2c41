// Writes one run's score file at the end of a run, from what a Geant4
// application keeps over the run's events for each index of each primitive
// scorer: the sum of what the index scored in each event and the sum of
// the squares (as a G4StatDouble or a pair of G4THitsMaps keeps them), and
// the same for each event's total over the block's indices, which gives
// the SUM ALL line. From the master thread's EndOfRunAction:
//
//   ScoreFileWriter file(run->GetNumberOfEvent());
//   file.AddScorer("phantom", "dose", doseSums, doseTotal);
//   file.Write("scores.txt");  // throws ScoreFileError; nothing written
//
// Each index gets the mean per event, sum / N, and its relative error, the
// standard error of the mean, sqrt((squares / N - mean^2) / (N - 1)), over
// the mean's size; the SUM ALL line the total's mean and its absolute
// error. Numbers are written with every digit they need to read back as
// the same double. An index whose mean is 0 gets a relative error of 0:
// one that scored nothing in every event, and one whose values of both
// signs add up to 0 too, since a reader makes an entry's error its value
// times the relative error (the SUM ALL line's absolute error still tells
// that spread). In a run of one event, whose spread is unknown, what
// scored gets an infinite error (inf), which gives the run no weight in a
// weighted average and makes the tables' propagated error of the merged
// entry infinite: a run of one event tells no error.
//
// Write checks everything before it writes: the events (at least 1), the
// names (one word each of printable text, no pair of detector and scorer
// given twice, no index twice in a block, nor one bin in two spellings as
// "1-2" and "1.0-2.0"), that the text reads back through ScoreFileReader's
// checks, and the target, which may not be "-" or end in .gz (a reader
// takes those for standard input and for gzip data). The file, plain
// text, is written under a temporary name beside the target and renamed
// over it once whole, so that a target that exists is replaced whole or
// left as it was.
#ifndef ScoreFileWriter_hh
#define ScoreFileWriter_hh

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ScoreFileError.hh"
#include "globals.hh"

class ScoreFileWriter {
 public:
  // Over the run's events: the sum of a quantity and of its squares.
  struct Sums {
    G4double theSum = 0;
    G4double theSumOfSquares = 0;
  };

  explicit ScoreFileWriter(G4long nEvents);

  // A block, for the scorer of that name on that detector: its indices in
  // order, and the sums of each event's total over them.
  void AddScorer(const G4String& detector, const G4String& scorer,
                 const std::map<G4int, Sums>& indices, const Sums& total);
  // The same with indices written as given ("1-2" for a range), in the
  // order given.
  void AddScorer(const G4String& detector, const G4String& scorer,
                 const std::vector<std::pair<G4String, Sums>>& indices,
                 const Sums& total);

  // The file's text, checked as Write checks it; the name is for messages.
  std::string Text(const G4String& name) const;
  // Writes the file, replacing one of that name.
  void Write(const G4String& path) const;

 private:
  struct Block {
    G4String theDetector;
    G4String theScorer;
    std::vector<std::pair<G4String, Sums>> theIndices;
    Sums theTotal;
  };

  // A target the reader would not read back as written: "-", or a name
  // that says gzip.
  void CheckTarget(const G4String& path) const;
  // The faults that names and counts make, said in their own terms.
  void Check(const G4String& name) const;
  // A name or an index (of whose scorer) that is not one word.
  void CheckName(const G4String& name, const char* what, const G4String& text,
                 const std::string& whose = "") const;
  std::string Format() const;
  void WriteBlock(std::string& text, const Block& block) const;
  // The text read back through the reader's checks.
  void ReadBack(const G4String& name, const std::string& text) const;

  G4long theNEvents;
  std::vector<Block> theBlocks;
};

#endif
