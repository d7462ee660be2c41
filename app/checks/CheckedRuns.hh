// What the checks across runs know of the runs of a merge, kept so that a
// merge state can carry it and the runs be checked again, one by one in
// their order, wherever the state is merged on: each run's summary
// (RunSummary) and the range bins of each of its scorers (RunProfile's),
// each distinct list of bins kept once however many runs share it, and as
// stretches of one grid of its scorer's bins. A run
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

class CheckedRuns {
 public:
  using Range = RunConsistency::Range;
  using Stretch = std::pair<std::size_t, std::size_t>;

  struct Run {
    std::optional<RunSummary> summary;
    // For each scorer of the summary, its list of bins (Encode()), or -1
    // when it has no range bins.
    std::vector<std::int64_t> lists;
  };

  // The range bins of the runs, as they are kept and as a state writes
  // them: each scorer's lists as stretches (first, count) of one grid, the
  // sorted union of the lists its runs have, so that runs that lack a few
  // bins of a scorer's binning each cost a few numbers, not the binning
  // again. A list that two scorers have is kept once, on the grid of the
  // first that had it.
  struct Encoded {
    std::vector<std::vector<Range>> grids;
    std::vector<std::size_t> gridOf;              // by list
    std::vector<std::vector<Stretch>> stretches;  // by list
  };

  // A run read whole, after those so far, by its summary and its scorers'
  // range bins (RunConsistency::BinsOf).
  void Add(RunSummary summary, const RunConsistency::RunBins& bins);
  // A run known by its file and bytes alone.
  void AddUnknown() { theRuns.emplace_back(); }
  // A run as read back from a merge state, its lists numbered as AddList
  // numbers them.
  void AddRun(Run run) { theRuns.push_back(std::move(run)); }
  // A grid of bins as read back, sorted; its number is the count so far.
  void AddGrid(std::vector<Range> grid);
  // A list of bins as read back, as stretches of a grid added before that
  // fit it (Fits), with its key (KeyOf); its number is the count so far.
  // The same list twice is kept twice.
  void AddList(std::size_t grid, std::vector<Stretch> stretches,
               std::uint64_t key);
  // The runs of another, after those so far.
  void Append(const CheckedRuns& other);

  const Encoded& Encode() const { return theEncoded; }
  // Whether stretches of a grid of `bins` bins are in order, apart and
  // within it: what Decode and AddList take.
  static bool Fits(std::size_t bins, const std::vector<Stretch>& stretches);
  // A list from its stretches of a grid; false where they do not fit it.
  static bool Decode(const std::vector<Range>& grid,
                     const std::vector<Stretch>& stretches,
                     std::vector<Range>& list);
  // The key of a list from its stretches that fit the grid: the
  // RunProfile::RangesKey of its bins.
  static std::uint64_t KeyOf(const std::vector<Range>& grid,
                             const std::vector<Stretch>& stretches);
  // A list's bins, in order.
  std::vector<Range> List(std::size_t list) const;

  const std::vector<Run>& Runs() const { return theRuns; }
  // A run's range bins by scorer, as RunConsistency takes them, decoded
  // into lists, which must outlive what is returned.
  RunConsistency::RunBins BinsOf(const Run& run,
                                 std::vector<std::vector<Range>>& lists) const;

 private:
  // The number of this list of the scorer, added if it is new.
  std::int64_t ListOf(const RunSummary::Scorer& scorer,
                      const std::vector<Range>& list, std::uint64_t key);
  // Whether a list kept holds these bins.
  bool Holds(std::size_t list, const std::vector<Range>& bins) const;
  // The grid of the scorer's lists, added if it is new.
  std::size_t GridOf(const RunSummary::Scorer& scorer);
  // The stretches of the grid that the bins are, the bins the grid lacks
  // added to it first.
  std::vector<Stretch> Place(std::size_t grid, const std::vector<Range>& bins);
  // Adds the bins to the grid, each list on it moved to where its bins now
  // lie.
  void Grow(std::size_t grid, const std::vector<Range>& bins);
  void Keep(std::size_t grid, std::vector<Stretch> stretches,
            std::uint64_t key);

  std::vector<Run> theRuns;
  Encoded theEncoded;
  std::vector<std::uint64_t> theKeys;  // by list: RunProfile::RangesKey
  std::unordered_multimap<std::uint64_t, std::size_t> theByKey;
  std::vector<std::vector<std::size_t>> theGridLists;  // by grid
  std::map<std::pair<std::string, std::string>, std::size_t> theGrids;
};

#endif
