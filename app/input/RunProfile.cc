#include "input/RunProfile.hh"

// The hashes of every index line, inlined: the same values as the
// library gives.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "input/IndexBins.hh"
#include "system/ChecksBuilt.hh"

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

// A 64-bit mixer (the finaliser of MurmurHash3): every bit of the input
// reaches every bit of the output.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// The hash of an index line's bin and numbers, which the block's content
// sums.
std::uint64_t LineHash(std::uint64_t key, G4double value, G4double relative) {
  return Mix(key ^ Mix(RunProfile::Bits(value) + 0x9e3779b97f4a7c15ULL) ^
             (Mix(RunProfile::Bits(relative)) << 1));
}

// The second of the two hashes of a line that a block's content sums.
std::uint64_t ContentHigh(std::uint64_t line) {
  return Mix(line ^ 0x2545f4914f6cdd1dULL);
}

void Assign(std::string& kept, std::string_view index) {
  kept.assign(index.data(), index.size());
}
void Assign(std::string_view& kept, std::string_view index) { kept = index; }

// An index line into the sample of the lines of the RunProfile::kSample
// smallest bin hashes, unless its value is 0: a bin of 0 is a bin not
// listed. Which are kept does not depend on the order of the lines. The
// sample is kept unsorted with its largest hash in front, the one a
// smaller hash replaces in place: most lines are only compared with it,
// and one that is kept moves no other entry's index text about.
template <typename Entry>
void Sample(std::vector<Entry>& sample, std::uint64_t key, G4double value,
            G4double error, std::string_view index) {
  if (value == 0) return;
  if (sample.size() < RunProfile::kSample) {
    if (sample.empty()) sample.reserve(RunProfile::kSample);
    sample.push_back({key, value, error, {}});
    Assign(sample.back().index, index);
    if (key > sample.front().key) std::swap(sample.front(), sample.back());
  } else if (key < sample.front().key) {
    Entry& replaced = sample.front();
    replaced.key = key;
    replaced.value = value;
    replaced.error = error;
    Assign(replaced.index, index);
    std::size_t largest = 0;
    for (std::size_t i = 1; i < sample.size(); ++i) {
      if (sample[i].key > sample[largest].key) largest = i;
    }
    if (largest != 0) std::swap(sample.front(), sample[largest]);
  }
}

}  // namespace

G4double RunProfile::ChanceOf(G4double value, G4double error, G4double events) {
  const G4double spread = std::fabs(error);
  if (value == 0 || !(spread > 0) || !std::isfinite(spread) ||
      !std::isfinite(value)) {
    return 0;
  }
  // Two values agree when they print the same to about 5 digits, or, for a
  // count over the run's events, when the counts are equal.
  G4double step = 1e-5 * std::fabs(value);
  const G4double count = std::fabs(value) * events;
  if (count >= 0.5 &&
      std::fabs(count - std::nearbyint(count)) <= 1e-5 * count + 1e-9) {
    step = std::max(step, 1 / events);
  }
  // Two draws of a normal of that spread land within one step of each
  // other with a chance of about step / (2 sqrt(pi) spread).
  constexpr G4double kTwoRootPi = 3.5449077018110318;
  return std::min(0.0, std::log10(step / (kTwoRootPi * spread)));
}

std::uint64_t RunProfile::Bits(G4double value) {
  const G4double plain = value == 0 ? 0.0 : value;
  std::uint64_t bits;
  std::memcpy(&bits, &plain, sizeof bits);
  return bits;
}

std::uint64_t RunProfile::Key(const IndexBins::Key& bin) {
  if (!kChecksBuilt) return 0;
  if (bin.IsRange()) {
    const std::uint64_t bounds[2] = {Bits(bin.low), Bits(bin.high)};
    return XXH3_64bits_withSeed(bounds, sizeof bounds, 1);
  }
  return XXH3_64bits(bin.text.data(), bin.text.size());
}

RunProfile::Hashed RunProfile::Hash(const IndexBins::Key& bin, G4double value,
                                    G4double relative) {
  if (!kChecksBuilt) return {};
  const std::uint64_t key = Key(bin);
  return {key, LineHash(key, value, relative)};
}

void RunProfile::Index(std::uint64_t key, std::string_view index,
                       G4double value, G4double relative, G4double events) {
  Index(Hashed{key, LineHash(key, value, relative)}, index, value, relative,
        events);
}

void RunProfile::Index(const Hashed& hashed, std::string_view index,
                       G4double value, G4double relative, G4double events) {
  if (value != 0) theScoredNothing = false;
  if (!kChecksBuilt) return;
  const G4double error = value * relative;
  theOpen.contentLow += hashed.line;
  theOpen.contentHigh += ContentHigh(hashed.line);
  Sample(theOpen.sample, hashed.key, value, error, index);
  if (theChanceLog10 > kImplausible) {
    theChanceLog10 += ChanceOf(value, error, events);
  }
}

void RunProfile::Part::Add(const Hashed& hashed, std::string_view index,
                           G4double value, G4double relative) {
  if (value != 0) theScored = true;
  if (!kChecksBuilt) return;
  theContentLow += hashed.line;
  theContentHigh += ContentHigh(hashed.line);
  Sample(theSample, hashed.key, value, value * relative, index);
}

void RunProfile::Join(const Part& part) {
  if (part.theScored) theScoredNothing = false;
  if (!kChecksBuilt) return;
  theOpen.contentLow += part.theContentLow;
  theOpen.contentHigh += part.theContentHigh;
  for (const Part::Sampled& entry : part.theSample) {
    Sample(theOpen.sample, entry.key, entry.value, entry.error, entry.index);
  }
}

void RunProfile::SumAll(G4double value, G4double error) {
  if (value != 0) theScoredNothing = false;
  theOpen.sumAll = value;
  theOpen.sumAllError = error;
}

std::uint64_t RunProfile::RangesKey(
    const std::vector<std::pair<G4double, G4double>>& ranges) {
  return XXH3_64bits(ranges.data(), ranges.size() * sizeof(ranges.front()));
}

void RunProfile::AddBlock(const IndexBins& bins, std::size_t indexLines) {
  Block& block = theBlocks.emplace_back(std::move(theOpen));
  theOpen = Block();
  if (!kChecksBuilt) return;
  std::sort(block.sample.begin(), block.sample.end());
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
  block.rangesKey = RangesKey(block.ranges);
}
