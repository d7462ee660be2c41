// The history of one merged scorer's entries over its runs, in a fixed
// number of checkpoints: the runs in merge order are cut into at most
// kGroups consecutive groups, and each entry keeps, per group, the sum of
// its runs' totals (events times value per event) and the sum of the
// squares of their absolute errors of the total. The scorer keeps, per
// group, its runs and their events, the clock the convergence checks run
// on.
//
// A group holds at most Capacity() runs. When every group is full and a
// run arrives, neighbouring groups are merged in pairs and the capacity
// doubles, so the groups always hold the same number of runs but for the
// last, which fills as runs arrive. Memory is at most kGroups pairs of
// sums per entry however many runs are merged; merging pairs costs each entry
// kGroups additions, and happens once every time the runs double.
//
// Runs are added in merge order only, so the sums are the same whatever
// the number of threads. An entry that a run lacks adds nothing to that
// run's group; an entry the scorer lists later than its first run has
// nothing in the groups before.
#ifndef ScorerCheckpoints_hh
#define ScorerCheckpoints_hh

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class ScorerCheckpoints {
 public:
  static constexpr std::size_t kGroups = 16;

  struct Sums {
    double total = 0;    // sum of the runs' totals
    double errorSq = 0;  // sum of the squares of their absolute errors
  };

  // A run of the scorer with the events given begins: the entries it adds
  // to go into the last group, which this opens when the last is full.
  void StartRun(double events);
  // Adds to the entry at position, of the run begun last, its total and
  // the square of its absolute error of the total.
  void Add(std::size_t position, double total, double errorSq) {
    if (position >= theEntries) Grow(position + 1);
    Sums& sums = theSums[theUsed - 1][position];
    sums.total += total;
    sums.errorSq += errorSq;
  }
  // Makes room for entries up to the count given (the scorer's list).
  void Grow(std::size_t entries);
  // Where the next run opens a group after the last (the last is full and
  // not the last there may be), sizes that group's list to the entries now,
  // zeros every one, for a caller that waits for the next run anyway: the
  // run then finds it ready. Nothing else changes.
  void PrepareNext();

  // Adds the checkpoints of the same scorer merged elsewhere, of runs that
  // all come after these (a later process's part, a later state): this
  // one's groups are merged in pairs until they hold at least as many runs
  // as theirs, and theirs follow in groups of as many runs as these, their
  // entry k going to position(k) here (position(k) below Entries()). The
  // groups are those of one go when this one's runs fill whole groups of
  // its capacity; otherwise this one's last group holds fewer runs than
  // the others, which the checks weigh by its events.
  template <typename Position>
  void Append(const ScorerCheckpoints& later, std::size_t entries,
              const Position& position);

  // Restores checkpoints as written: groups of at most capacity runs.
  void Restore(std::uint64_t capacity, std::size_t groups);
  void SetGroup(std::size_t group, std::uint64_t runs, double events) {
    theRuns[group] = runs;
    theEvents[group] = events;
  }
  Sums& At(std::size_t position, std::size_t group) {
    return theSums[group][position];
  }

  std::size_t Groups() const { return theUsed; }
  std::size_t Entries() const { return theEntries; }
  std::uint64_t Capacity() const { return theCapacity; }
  std::uint64_t RunsOf(std::size_t group) const { return theRuns[group]; }
  double EventsOf(std::size_t group) const { return theEvents[group]; }
  const Sums& Of(std::size_t position, std::size_t group) const {
    return theSums[group][position];
  }
  // The runs over all groups.
  std::uint64_t Runs() const;

 private:
  // Merges neighbouring groups in pairs (the last alone when they are
  // odd) and doubles the capacity.
  void Halve();
  // Opens a group after the last.
  void Open();
  // Sizes a group's list to the entries, zero for those it lacks.
  void Fit(std::vector<Sums>& sums) const;

  std::uint64_t theCapacity = 1;
  std::size_t theUsed = 0;
  std::array<std::uint64_t, kGroups> theRuns{};
  std::array<double, kGroups> theEvents{};
  std::size_t theEntries = 0;
  // Per group in use, the sums of every entry: a run adds to one list, in
  // the order of the entries.
  std::array<std::vector<Sums>, kGroups> theSums;
};

template <typename Position>
void ScorerCheckpoints::Append(const ScorerCheckpoints& later,
                               std::size_t entries, const Position& position) {
  while (theCapacity < later.theCapacity) Halve();
  for (std::size_t g = 0; g < later.theUsed;) {
    if (theUsed == kGroups) Halve();
    Open();
    const std::size_t end = std::min<std::size_t>(
        later.theUsed, g + theCapacity / later.theCapacity);
    std::vector<Sums>& to = theSums[theUsed - 1];
    for (; g < end; ++g) {
      theRuns[theUsed - 1] += later.theRuns[g];
      theEvents[theUsed - 1] += later.theEvents[g];
      const std::vector<Sums>& from = later.theSums[g];
      for (std::size_t k = 0; k < std::min(entries, from.size()); ++k) {
        Sums& sums = to[position(k)];
        sums.total += from[k].total;
        sums.errorSq += from[k].errorSq;
      }
    }
  }
}

#endif
