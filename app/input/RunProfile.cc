#include "input/RunProfile.hh"

#include <xxhash.h>

#include <algorithm>

#include "IndexKey.hh"

namespace {

// The cell of an index text that is a plain whole number (digits only, no
// leading zero), or -1. Eighteen digits always fit.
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

void RunProfile::OpenBlock() {
  if (!theBlocks.empty()) CloseBlock();
  theBlocks.emplace_back();
}

void RunProfile::Index(std::string_view index, G4double value) {
  if (value != 0) theScoredNothing = false;
  Block& block = theBlocks.back();
  const long long cell = Cell(index);
  if (cell >= 0) {
    ++block.cells;
    block.cellsEnd =
        std::max(block.cellsEnd, static_cast<std::uint64_t>(cell) + 1);
    return;
  }
  // A range with a NaN bound is no range here either.
  const IndexKey key(index);
  if (key.IsRange()) block.ranges.emplace_back(key.Low(), key.High());
}

void RunProfile::SumAll(G4double value) {
  if (value != 0) theScoredNothing = false;
}

void RunProfile::Finish() {
  if (!theBlocks.empty()) CloseBlock();
}

void RunProfile::CloseBlock() {
  Block& block = theBlocks.back();
  // Usually written in order already.
  if (!std::is_sorted(block.ranges.begin(), block.ranges.end())) {
    std::sort(block.ranges.begin(), block.ranges.end());
  }
  block.rangesKey = XXH3_64bits(
      block.ranges.data(), block.ranges.size() * sizeof(block.ranges.front()));
}
