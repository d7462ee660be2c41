#include "checks/CheckedRuns.hh"

#include <algorithm>
#include <functional>
#include <iterator>

#include "system/WorkerPool.hh"

namespace {

// task(i) for each i below count, on the pool's threads where there is one.
void Each(WorkerPool* pool, std::size_t count,
          const std::function<void(std::size_t)>& task) {
  if (pool != nullptr && count > 1) {
    pool->Run(count, task);
  } else {
    for (std::size_t i = 0; i < count; ++i) task(i);
  }
}

}  // namespace

void CheckedRuns::Add(RunSummary summary, const RunProfile& profile) {
  Run& run = theRuns.emplace_back();
  const std::vector<RunProfile::Block>& blocks = profile.Blocks();
  for (std::size_t b = 0; b < summary.scorers.size(); ++b) {
    const bool ranges = b < blocks.size() && !blocks[b].ranges.empty();
    run.lists.push_back(ranges ? ListOf(blocks[b].ranges, blocks[b].rangesKey)
                               : -1);
  }
  run.summary = std::move(summary);
}

void CheckedRuns::AddList(std::vector<Range> list) {
  const std::uint64_t key = RunProfile::RangesKey(list);
  AddList(std::move(list), key);
}

void CheckedRuns::AddList(std::vector<Range> list, std::uint64_t key) {
  theByKey.emplace(key, theLists.size());
  theKeys.push_back(key);
  theLists.push_back(std::move(list));
}

std::int64_t CheckedRuns::ListOf(const std::vector<Range>& list,
                                 std::uint64_t key) {
  const auto [begin, end] = theByKey.equal_range(key);
  for (auto it = begin; it != end; ++it) {
    if (theLists[it->second] == list) {
      return static_cast<std::int64_t>(it->second);
    }
  }
  theByKey.emplace(key, theLists.size());
  theKeys.push_back(key);
  theLists.push_back(list);
  return static_cast<std::int64_t>(theLists.size() - 1);
}

void CheckedRuns::Append(const CheckedRuns& other) {
  for (const Run& run : other.theRuns) {
    Run& mine = theRuns.emplace_back();
    mine.summary = run.summary;
    for (const std::int64_t list : run.lists) {
      mine.lists.push_back(
          list < 0 ? -1
                   : ListOf(other.theLists[static_cast<std::size_t>(list)],
                            other.theKeys[static_cast<std::size_t>(list)]));
    }
  }
}

RunConsistency::RunBins CheckedRuns::BinsOf(const Run& run) const {
  RunConsistency::RunBins bins;
  for (const std::int64_t list : run.lists) {
    if (list < 0) {
      bins.emplace_back();
    } else {
      const auto k = static_cast<std::size_t>(list);
      bins.push_back({&theLists[k], theKeys[k]});
    }
  }
  return bins;
}

CheckedRuns::Encoded CheckedRuns::Encode(WorkerPool* pool) const {
  // Each list goes with the first scorer that has it: a grid a scorer.
  constexpr std::size_t kNone = ~std::size_t(0);
  Encoded encoded;
  encoded.gridOf.assign(theLists.size(), kNone);
  std::map<std::pair<std::string, std::string>, std::size_t> grids;
  for (const Run& run : theRuns) {
    if (!run.summary) continue;
    for (std::size_t b = 0; b < run.lists.size(); ++b) {
      if (run.lists[b] < 0) continue;
      const auto list = static_cast<std::size_t>(run.lists[b]);
      if (encoded.gridOf[list] != kNone) continue;
      const RunSummary::Scorer& scorer = run.summary->scorers[b];
      const auto [grid, isNew] = grids.try_emplace(
          std::make_pair(scorer.detector, scorer.scorer), encoded.grids.size());
      if (isNew) encoded.grids.emplace_back();
      encoded.gridOf[list] = grid->second;
    }
  }
  for (std::size_t list = 0; list < theLists.size(); ++list) {
    if (encoded.gridOf[list] == kNone) {
      encoded.gridOf[list] = encoded.grids.size();
      encoded.grids.emplace_back();
    }
  }
  JoinGrids(encoded, pool);
  encoded.stretches.resize(theLists.size());
  Each(pool, theLists.size(), [&](std::size_t list) {
    const std::vector<Range>& grid = encoded.grids[encoded.gridOf[list]];
    std::vector<Stretch>& stretches = encoded.stretches[list];
    std::size_t at = 0;
    for (const Range& bin : theLists[list]) {
      // The grid holds every bin of the list, in order.
      while (grid[at] < bin) ++at;
      if (!stretches.empty() &&
          stretches.back().first + stretches.back().second == at) {
        ++stretches.back().second;
      } else {
        stretches.emplace_back(at, 1);
      }
      ++at;
    }
  });
  return encoded;
}

void CheckedRuns::JoinGrids(Encoded& encoded, WorkerPool* pool) const {
  std::vector<std::vector<const std::vector<Range>*>> lists(
      encoded.grids.size());
  for (std::size_t list = 0; list < theLists.size(); ++list) {
    lists[encoded.gridOf[list]].push_back(&theLists[list]);
  }
  // A grid is made in slices of its bins' values, each slice the lists'
  // bins within it joined one list after the other in their order, as the
  // whole grid would be: bins that compare equal (0 and -0) fall in one
  // slice, where set_union keeps the earlier list's and as many of them as
  // the list that has most. The slices are cut at bins of a grid's
  // longest list.
  struct Slice {
    std::size_t grid;
    Range from;  // the least bin of the slice, but for the first
    Range to;    // past the slice, but for the last
    bool first;
    bool last;
    std::vector<Range> bins;
  };
  std::vector<Slice> slices;
  const std::size_t threads = pool != nullptr ? pool->Size() : 1;
  for (std::size_t g = 0; g < lists.size(); ++g) {
    const std::vector<Range>* longest = nullptr;
    for (const std::vector<Range>* list : lists[g]) {
      if (longest == nullptr || list->size() > longest->size()) longest = list;
    }
    const std::size_t size = longest != nullptr ? longest->size() : 0;
    const std::size_t cuts = std::min(threads, size / kSliceBins + 1);
    for (std::size_t c = 0; c < cuts; ++c) {
      Slice slice{g, {}, {}, c == 0, c + 1 == cuts, {}};
      if (!slice.first) slice.from = (*longest)[c * size / cuts];
      if (!slice.last) slice.to = (*longest)[(c + 1) * size / cuts];
      slices.push_back(std::move(slice));
    }
  }
  Each(pool, slices.size(), [&](std::size_t s) {
    Slice& slice = slices[s];
    std::vector<Range> joined;
    for (const std::vector<Range>* list : lists[slice.grid]) {
      const auto begin =
          slice.first
              ? list->begin()
              : std::lower_bound(list->begin(), list->end(), slice.from);
      const auto end = slice.last
                           ? list->end()
                           : std::lower_bound(begin, list->end(), slice.to);
      joined.clear();
      joined.reserve(slice.bins.size() + static_cast<std::size_t>(end - begin));
      std::set_union(slice.bins.begin(), slice.bins.end(), begin, end,
                     std::back_inserter(joined));
      slice.bins.swap(joined);
    }
  });
  for (Slice& slice : slices) {
    std::vector<Range>& grid = encoded.grids[slice.grid];
    grid.insert(grid.end(), slice.bins.begin(), slice.bins.end());
  }
}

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
