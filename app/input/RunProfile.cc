#include "input/RunProfile.hh"

#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "input/IndexBins.hh"

namespace {

// The cell of an index text that is a plain whole number (digits only, no
// leading zero), or -1. Eighteen digits always fit. The bins keep the
// shorter ones apart already; the longer ones are among the others.
long long Cell(std::string_view text) {
  if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1)) {
    return -1;
  }
  long long cell = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    cell = cell * 10 + (c - '0');
  }
  return cell;
}

}  // namespace

void RunProfile::AddBlock(const IndexBins& bins, std::size_t indexLines) {
  Block& block = theBlocks.emplace_back();
  const std::vector<IndexBins::Seen>& others = bins.NotWhole();
  block.cells = indexLines - others.size();
  block.cellsEnd = bins.WholeEnd();
  for (const IndexBins::Seen& seen : others) {
    // A range with a NaN bound is no range here either.
    if (seen.key.IsRange()) {
      block.ranges.emplace_back(seen.key.Low(), seen.key.High());
    } else if (const long long cell = Cell(seen.key.Text()); cell >= 0) {
      ++block.cells;
      block.cellsEnd =
          std::max(block.cellsEnd, static_cast<std::uint64_t>(cell) + 1);
    }
  }
  // Usually written in order already.
  if (!std::is_sorted(block.ranges.begin(), block.ranges.end())) {
    std::sort(block.ranges.begin(), block.ranges.end());
  }
  block.rangesKey = XXH3_64bits(
      block.ranges.data(), block.ranges.size() * sizeof(block.ranges.front()));
}
