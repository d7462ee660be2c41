#include "checks/CheckedRuns.hh"

#include <algorithm>
#include <iterator>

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

CheckedRuns::Encoded CheckedRuns::Encode() const {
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
    std::vector<Range>& grid = encoded.grids[encoded.gridOf[list]];
    std::vector<Range> both;
    both.reserve(grid.size() + theLists[list].size());
    std::set_union(grid.begin(), grid.end(), theLists[list].begin(),
                   theLists[list].end(), std::back_inserter(both));
    grid.swap(both);
  }
  for (std::size_t list = 0; list < theLists.size(); ++list) {
    const std::vector<Range>& grid = encoded.grids[encoded.gridOf[list]];
    std::vector<Stretch>& stretches = encoded.stretches.emplace_back();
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
  }
  return encoded;
}

bool CheckedRuns::Decode(const std::vector<Range>& grid,
                         const std::vector<Stretch>& stretches,
                         std::vector<Range>& list) {
  list.clear();
  std::size_t end = 0;
  for (const auto& [first, count] : stretches) {
    if (count == 0 || first < end || first > grid.size() ||
        count > grid.size() - first) {
      return false;
    }
    list.insert(list.end(), grid.begin() + first, grid.begin() + first + count);
    end = first + count;
  }
  return true;
}
