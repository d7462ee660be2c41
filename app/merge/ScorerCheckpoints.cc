#include "merge/ScorerCheckpoints.hh"

void ScorerCheckpoints::StartRun(double events) {
  if (theUsed == 0 || theRuns[theUsed - 1] == theCapacity) {
    if (theUsed == kGroups) Halve();
    ++theUsed;
  }
  ++theRuns[theUsed - 1];
  theEvents[theUsed - 1] += events;
}

void ScorerCheckpoints::Grow(std::size_t entries) {
  if (entries <= theEntries) return;
  theSums.resize(entries * kGroups);
  theEntries = entries;
}

std::uint64_t ScorerCheckpoints::Runs() const {
  std::uint64_t runs = 0;
  for (std::size_t g = 0; g < theUsed; ++g) runs += theRuns[g];
  return runs;
}

void ScorerCheckpoints::Halve() {
  const std::size_t half = kGroups / 2;
  for (std::size_t g = 0; g < half; ++g) {
    theRuns[g] = theRuns[2 * g] + theRuns[2 * g + 1];
    theEvents[g] = theEvents[2 * g] + theEvents[2 * g + 1];
  }
  for (std::size_t g = half; g < kGroups; ++g) {
    theRuns[g] = 0;
    theEvents[g] = 0;
  }
  for (std::size_t e = 0; e < theEntries; ++e) {
    Sums* sums = &theSums[e * kGroups];
    for (std::size_t g = 0; g < half; ++g) {
      sums[g].total = sums[2 * g].total + sums[2 * g + 1].total;
      sums[g].errorSq = sums[2 * g].errorSq + sums[2 * g + 1].errorSq;
    }
    for (std::size_t g = half; g < kGroups; ++g) sums[g] = Sums();
  }
  theUsed = half;
  theCapacity *= 2;
}
