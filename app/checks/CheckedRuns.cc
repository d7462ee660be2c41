#include "checks/CheckedRuns.hh"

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
