#include "merge/ScorerCheckpoints.hh"

void ScorerCheckpoints::StartRun(double events) {
  if (theUsed == 0 || theRuns[theUsed - 1] == theCapacity) {
    if (theUsed == kGroups) Halve();
    Open();
  }
  ++theRuns[theUsed - 1];
  theEvents[theUsed - 1] += events;
}

void ScorerCheckpoints::Open() {
  ++theUsed;
  theRuns[theUsed - 1] = 0;
  theEvents[theUsed - 1] = 0;
  Fit(theSums[theUsed - 1]);
}

void ScorerCheckpoints::Restore(std::uint64_t capacity, std::size_t groups) {
  theCapacity = capacity;
  theUsed = 0;
  for (std::size_t g = 0; g < groups; ++g) Open();
}

void ScorerCheckpoints::Fit(std::vector<Sums>& sums) const {
  // Later runs mostly add a few entries to the first's: room for 1/16 more
  // before a list moves.
  if (sums.capacity() < theEntries) sums.reserve(theEntries + theEntries / 16);
  sums.resize(theEntries);
}

void ScorerCheckpoints::Grow(std::size_t entries) {
  if (entries <= theEntries) return;
  theEntries = entries;
  for (std::size_t g = 0; g < theUsed; ++g) Fit(theSums[g]);
}

void ScorerCheckpoints::PrepareNext() {
  if (theUsed == 0 || theUsed == kGroups) return;
  if (theRuns[theUsed - 1] < theCapacity) return;
  // The groups after the last in use hold nothing: emptied when the groups
  // merge, or never used.
  Fit(theSums[theUsed]);
}

std::uint64_t ScorerCheckpoints::Runs() const {
  std::uint64_t runs = 0;
  for (std::size_t g = 0; g < theUsed; ++g) runs += theRuns[g];
  return runs;
}

void ScorerCheckpoints::Halve() {
  const std::size_t half = (theUsed + 1) / 2;
  for (std::size_t g = 0; g < half; ++g) {
    const bool pair = 2 * g + 1 < theUsed;
    theRuns[g] = theRuns[2 * g] + (pair ? theRuns[2 * g + 1] : 0);
    theEvents[g] = theEvents[2 * g] + (pair ? theEvents[2 * g + 1] : 0);
    std::vector<Sums>& to = theSums[g];
    const std::vector<Sums>& first = theSums[2 * g];
    if (!pair) {
      if (g != 2 * g) to = first;
      continue;
    }
    const std::vector<Sums>& second = theSums[2 * g + 1];
    for (std::size_t e = 0; e < theEntries; ++e) {
      to[e] = {first[e].total + second[e].total,
               first[e].errorSq + second[e].errorSq};
    }
  }
  for (std::size_t g = half; g < kGroups; ++g) {
    theRuns[g] = 0;
    theEvents[g] = 0;
    // Emptied, their room kept for the groups that follow.
    theSums[g].clear();
  }
  theUsed = half;
  theCapacity *= 2;
}
