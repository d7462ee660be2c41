/*
 * Stores the checks' view of many runs compactly. A run holds numbers of lists; a list is looked
 * up by its key, compared bin by bin, and if new is laid as stretches on the grid of its scorer,
 * which grows when it lacks a bin. Growing rewrites the stretches of the lists on that grid but
 * not their numbers or keys, so runs that refer to them stay valid. Reading goes the other way,
 * from stretches back to bins.
 */
#include "checks/CheckedRuns.hh"

#include <xxhash.h>

#include <algorithm>

void CheckedRuns::Add(RunSummary summary, const RunConsistency::RunBins& bins) {
  Run& run = theRuns.emplace_back();
  for (std::size_t b = 0; b < summary.scorers.size(); ++b) {
    // bins may be shorter than the scorers; a missing, null or empty list becomes -1.
    const bool ranges = b < bins.size() && bins[b].ranges != nullptr &&
                        !bins[b].ranges->empty();
    run.lists.push_back(
        ranges ? ListOf(summary.scorers[b], *bins[b].ranges, bins[b].key) : -1);
  }
  // Moved last, since ListOf reads the scorers' names from it.
  run.summary = std::move(summary);
}

void CheckedRuns::AddGrid(std::vector<Range> grid) {
  theEncoded.grids.push_back(std::move(grid));
  theGridLists.emplace_back();
}

void CheckedRuns::AddList(std::size_t grid, std::vector<Stretch> stretches,
                          std::uint64_t key) {
  Keep(grid, std::move(stretches), key);
}

// Comparing count with bins - first, once first is known to be no larger than bins, avoids an
// overflowing sum. On 10 bins (0,3),(5,2) fits; (0,3),(2,1) does not, as 2 lies before the end 3,
// nor does (8,3), as 2 bins are left.
bool CheckedRuns::Fits(std::size_t bins,
                       const std::vector<Stretch>& stretches) {
  std::size_t end = 0;
  for (const auto& [first, count] : stretches) {
    if (count == 0 || first < end || first > bins || count > bins - first) {
      return false;
    }
    end = first + count;
  }
  return true;
}

bool CheckedRuns::Decode(const std::vector<Range>& grid,
                         const std::vector<Stretch>& stretches,
                         std::vector<Range>& list) {
  list.clear();
  if (!Fits(grid.size(), stretches)) return false;
  std::size_t bins = 0;
  for (const Stretch& stretch : stretches) bins += stretch.second;
  list.reserve(bins);
  for (const auto& [first, count] : stretches) {
    list.insert(list.end(), grid.begin() + first, grid.begin() + first + count);
  }
  return true;
}

// Does not check the stretches, so they must have passed Fits for this grid.
std::uint64_t CheckedRuns::KeyOf(const std::vector<Range>& grid,
                                 const std::vector<Stretch>& stretches) {
  // The bins' bytes one stretch after the other hash as they would side
  // by side.
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  for (const auto& [first, count] : stretches) {
    XXH3_64bits_update(state, grid.data() + first, count * sizeof(Range));
  }
  const std::uint64_t key = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return key;
}

// A list's number is its index in theKeys, gridOf and stretches, so the three grow together.
void CheckedRuns::Keep(std::size_t grid, std::vector<Stretch> stretches,
                       std::uint64_t key) {
  const std::size_t list = theKeys.size();
  theByKey.emplace(key, list);
  theKeys.push_back(key);
  theEncoded.gridOf.push_back(grid);
  theEncoded.stretches.push_back(std::move(stretches));
  theGridLists[grid].push_back(list);
}

std::int64_t CheckedRuns::ListOf(const RunSummary::Scorer& scorer,
                                 const std::vector<Range>& list,
                                 std::uint64_t key) {
  const auto [begin, end] = theByKey.equal_range(key);
  // Different lists may share a key, so the bins decide.
  for (auto it = begin; it != end; ++it) {
    if (Holds(it->second, list)) return static_cast<std::int64_t>(it->second);
  }
  const std::size_t grid = GridOf(scorer);
  Keep(grid, Place(grid, list), key);
  return static_cast<std::int64_t>(theKeys.size() - 1);
}

bool CheckedRuns::Holds(std::size_t list,
                        const std::vector<Range>& bins) const {
  const std::vector<Range>& grid = theEncoded.grids[theEncoded.gridOf[list]];
  std::size_t at = 0;
  for (const auto& [first, count] : theEncoded.stretches[list]) {
    // Keeps the comparison from running past the end of bins; at never exceeds its size, so the
    // subtraction cannot wrap.
    if (count > bins.size() - at ||
        !std::equal(grid.begin() + first, grid.begin() + first + count,
                    bins.begin() + at)) {
      return false;
    }
    at += count;
  }
  return at == bins.size();
}

std::size_t CheckedRuns::GridOf(const RunSummary::Scorer& scorer) {
  const auto [it, isNew] = theGrids.try_emplace(
      std::make_pair(scorer.detector, scorer.scorer), theEncoded.grids.size());
  if (isNew) AddGrid({});
  return it->second;
}

// Works in two walks: the first looks for a bin the grid lacks and grows the grid at the first one
// found, the second joins neighbouring positions. On a grid A B C D the list A B D becomes
// (0,2),(3,1).
std::vector<CheckedRuns::Stretch> CheckedRuns::Place(
    std::size_t grid, const std::vector<Range>& bins) {
  const std::vector<Range>* known = &theEncoded.grids[grid];
  std::size_t at = 0;
  for (const Range& bin : bins) {
    while (at < known->size() && (*known)[at] < bin) ++at;
    if (at == known->size() || bin < (*known)[at]) {
      Grow(grid, bins);
      known = &theEncoded.grids[grid];
      break;
    }
  }
  std::vector<Stretch> stretches;
  at = 0;
  for (const Range& bin : bins) {
    // The grid holds every bin of the list, in order.
    while ((*known)[at] < bin) ++at;
    if (!stretches.empty() &&
        stretches.back().first + stretches.back().second == at) {
      ++stretches.back().second;
    } else {
      stretches.emplace_back(at, 1);
    }
    ++at;
  }
  return stretches;
}

// Merges two sorted lists, then splits stretches where a new bin got in between. With A C D known
// and B new, the break is at 1, the old bins move to 0, 2 and 3, and the stretch (0,3) becomes
// (0,1),(2,2).
void CheckedRuns::Grow(std::size_t grid, const std::vector<Range>& bins) {
  std::vector<Range>& known = theEncoded.grids[grid];
  std::vector<Range> grown;
  grown.reserve(known.size() + bins.size());
  // Where each known bin goes, and the known bins that new ones now come
  // before, where a stretch through them breaks.
  std::vector<std::size_t> moved(known.size());
  std::vector<std::size_t> breaks;
  std::size_t k = 0;
  for (const Range& bin : bins) {
    for (; k < known.size() && known[k] < bin; ++k) {
      moved[k] = grown.size();
      grown.push_back(known[k]);
    }
    if (k < known.size() && !(bin < known[k])) continue;    // known already
    if (!grown.empty() && !(grown.back() < bin)) continue;  // listed twice
    // New bins before the first known bin or after the last cut no stretch, and several before the
    // same known bin need one break.
    if (k > 0 && k < known.size() && (breaks.empty() || breaks.back() != k)) {
      breaks.push_back(k);
    }
    grown.push_back(bin);
  }
  for (; k < known.size(); ++k) {
    moved[k] = grown.size();
    grown.push_back(known[k]);
  }
  for (const std::size_t list : theGridLists[grid]) {
    std::vector<Stretch> stretches;
    for (const auto& [first, count] : theEncoded.stretches[list]) {
      std::size_t from = first;
      const std::size_t end = first + count;
      // A break at first itself is passed over, as the stretch starts there anyway.
      for (auto at = std::upper_bound(breaks.begin(), breaks.end(), first);
           at != breaks.end() && *at < end; ++at) {
        stretches.emplace_back(moved[from], *at - from);
        from = *at;
      }
      stretches.emplace_back(moved[from], end - from);
    }
    theEncoded.stretches[list] = std::move(stretches);
  }
  known = std::move(grown);
}

// List numbers of other mean nothing here, so each list is decoded and entered again under its
// scorer. other must be a different object, as theRuns grows during the walk.
void CheckedRuns::Append(const CheckedRuns& other) {
  for (const Run& run : other.theRuns) {
    Run& mine = theRuns.emplace_back();
    mine.summary = run.summary;
    for (std::size_t b = 0; b < run.lists.size(); ++b) {
      const std::int64_t list = run.lists[b];
      if (list < 0 || !run.summary || b >= run.summary->scorers.size()) {
        mine.lists.push_back(-1);
        continue;
      }
      const auto k = static_cast<std::size_t>(list);
      mine.lists.push_back(
          ListOf(run.summary->scorers[b], other.List(k), other.theKeys[k]));
    }
  }
}

std::vector<CheckedRuns::Range> CheckedRuns::List(std::size_t list) const {
  std::vector<Range> bins;
  Decode(theEncoded.grids[theEncoded.gridOf[list]], theEncoded.stretches[list],
         bins);
  return bins;
}

RunConsistency::RunBins CheckedRuns::BinsOf(
    const Run& run, std::vector<std::vector<Range>>& lists) const {
  lists.clear();
  lists.reserve(run.lists.size());
  for (const std::int64_t list : run.lists) {
    lists.push_back(list < 0 ? std::vector<Range>()
                             : List(static_cast<std::size_t>(list)));
  }
  // The pointers go into lists, so they are taken once it is filled.
  RunConsistency::RunBins bins;
  for (std::size_t b = 0; b < run.lists.size(); ++b) {
    if (run.lists[b] < 0) {
      bins.emplace_back();
    } else {
      bins.push_back(
          {&lists[b], theKeys[static_cast<std::size_t>(run.lists[b])]});
    }
  }
  return bins;
}
