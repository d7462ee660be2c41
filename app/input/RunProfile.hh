// What the checks across runs need of one run, gathered while its file is
// parsed so that they cost the merge almost nothing: per block the range
// bins it lists and the extent of its whole-number cells, and whether the
// run scored anything at all.
#ifndef RunProfile_hh
#define RunProfile_hh

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "globals.hh"

class IndexBins;

class RunProfile {
 public:
  struct Block {
    // The lo-hi range bins by value, sorted, and a hash of that list, so
    // that runs binned alike are recognised by the hash alone.
    std::vector<std::pair<G4double, G4double>> ranges;
    std::uint64_t rangesKey = 0;
    // Index texts that are whole numbers (cells), and the largest plus
    // one: when the two are equal the run lists every cell of a grid.
    std::size_t cells = 0;
    std::uint64_t cellsEnd = 0;

    bool FullGrid() const { return cells > 0 && cells == cellsEnd; }
  };

  // A block read whole, with the bins of its index lines.
  void AddBlock(const IndexBins& bins, std::size_t indexLines);
  // A value of an index or SUM ALL line.
  void Value(G4double value) {
    if (value != 0) theScoredNothing = false;
  }

  const std::vector<Block>& Blocks() const { return theBlocks; }
  // Every value in the file, SUM ALL lines included, is 0.
  bool ScoredNothing() const { return theScoredNothing; }

 private:
  std::vector<Block> theBlocks;
  bool theScoredNothing = true;
};

#endif
