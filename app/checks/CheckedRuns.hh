// What the checks across runs know of the runs of a merge, kept so that a
// merge state can carry it and the runs be checked again, one by one in
// their order, wherever the state is merged on: each run's summary
// (RunSummary) and the range bins of each of its scorers (RunProfile's),
// each distinct list of bins kept once however many runs share it. A run
// that a state of format version 1 stands for is known by its file and
// bytes alone: it has no summary.
#ifndef CheckedRuns_hh
#define CheckedRuns_hh

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checks/RunConsistency.hh"
#include "checks/RunSummary.hh"
#include "input/RunProfile.hh"

class WorkerPool;

class CheckedRuns {
 public:
  using Range = RunConsistency::Range;

  struct Run {
    std::optional<RunSummary> summary;
    // For each scorer of the summary, its list of bins (Lists()), or -1
    // when it has no range bins.
    std::vector<std::int64_t> lists;
  };

  // A run read whole, after those so far.
  void Add(RunSummary summary, const RunProfile& profile);
  // A run known by its file and bytes alone.
  void AddUnknown() { theRuns.emplace_back(); }
  // A run as read back from a merge state, its lists those of List().
  void AddRun(Run run) { theRuns.push_back(std::move(run)); }
  // A list of bins as read back, sorted; its number in Lists() is the
  // count so far. The same list twice is kept twice.
  void AddList(std::vector<Range> list);
  // The same, with its key (RunProfile::RangesKey) already made.
  void AddList(std::vector<Range> list, std::uint64_t key);
  // The runs of another, after those so far.
  void Append(const CheckedRuns& other);

  // The lists as a state writes them: each scorer's lists as stretches
  // (first, count) of one grid, the sorted union of the lists its runs
  // have, so that runs that lack a few bins of a scorer's binning each
  // cost a few numbers, not the binning again. With a pool, the unions and
  // the stretches are made on its threads: the same grids and stretches.
  using Stretch = std::pair<std::size_t, std::size_t>;
  struct Encoded {
    std::vector<std::vector<Range>> grids;
    std::vector<std::size_t> gridOf;              // by list
    std::vector<std::vector<Stretch>> stretches;  // by list
  };
  Encoded Encode(WorkerPool* pool = nullptr) const;
  // Whether stretches of a grid of `bins` bins are in order, apart and
  // within it: what Decode takes.
  static bool Fits(std::size_t bins, const std::vector<Stretch>& stretches);
  // A list from its stretches of a grid; false where they do not fit it.
  static bool Decode(const std::vector<Range>& grid,
                     const std::vector<Stretch>& stretches,
                     std::vector<Range>& list);

  const std::vector<Run>& Runs() const { return theRuns; }
  const std::vector<std::vector<Range>>& Lists() const { return theLists; }
  // A run's range bins by scorer, as RunConsistency takes them.
  RunConsistency::RunBins BinsOf(const Run& run) const;

 private:
  // The number of this list in theLists, added if it is new.
  std::int64_t ListOf(const std::vector<Range>& list, std::uint64_t key);
  // Encode's grids: the sorted union of the lists of each, as the lists
  // joined one after the other in their order give it.
  void JoinGrids(Encoded& encoded, WorkerPool* pool) const;

  // The least bins of a slice of a grid made at once.
  static constexpr std::size_t kSliceBins = 4096;

  std::vector<Run> theRuns;
  std::vector<std::vector<Range>> theLists;
  std::vector<std::uint64_t> theKeys;  // of theLists
  std::unordered_multimap<std::uint64_t, std::size_t> theByKey;
};

#endif
