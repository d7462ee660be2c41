// What the checks across runs need of one run, gathered while its file is
// parsed so that they cost the merge almost nothing: per block the range
// bins it lists and the extent of its whole-number cells, and whether the
// run scored anything at all.
#ifndef RunProfile_hh
#define RunProfile_hh

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "globals.hh"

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

  void OpenBlock();
  // An index line of the open block (not SUM ALL).
  void Index(std::string_view index, G4double value);
  void SumAll(G4double value);
  // After the last line of the file.
  void Finish();

  const std::vector<Block>& Blocks() const { return theBlocks; }
  // Every value in the file, SUM ALL lines included, is 0.
  bool ScoredNothing() const { return theScoredNothing; }

 private:
  void CloseBlock();

  std::vector<Block> theBlocks;
  bool theScoredNothing = true;
};

#endif
