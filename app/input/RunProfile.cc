#include "input/RunProfile.hh"

#include <xxhash.h>

#include <algorithm>

#include "input/IndexBins.hh"

void RunProfile::AddBlock(const IndexBins& bins, std::size_t indexLines) {
  Block& block = theBlocks.emplace_back();
  const std::vector<IndexBins::Seen>& others = bins.NotWhole();
  block.cells = indexLines - others.size();
  block.cellsEnd = bins.WholeEnd();
  for (const IndexBins::Seen& seen : others) {
    // A range with a NaN bound is no range here either.
    if (seen.key.IsRange()) {
      block.ranges.emplace_back(seen.key.Low(), seen.key.High());
    }
  }
  // Usually written in order already.
  if (!std::is_sorted(block.ranges.begin(), block.ranges.end())) {
    std::sort(block.ranges.begin(), block.ranges.end());
  }
  block.rangesKey = XXH3_64bits(
      block.ranges.data(), block.ranges.size() * sizeof(block.ranges.front()));
}
