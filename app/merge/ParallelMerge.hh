// The file merge of one run into the merged result, spread over a worker
// pool: the scorer merges into different scorers at once, and the entries
// of one scorer merge in ranges at once. Every merged entry still receives
// its runs' additions one run at a time in merge order, and within a run
// from one entry only, so the sums, and with them the report, the tables
// and any state written, are the same bits as the plain merge's for any
// number of threads.
//
// The library objects are used by one thread each at a time, or only read:
// a scorer merge's matching looks up ranges of the run's entries at once,
// reading both scorers only, then adopts those that matched none on one
// thread, in order; the ranges of its accumulation each add into entries
// no other range touches.
#ifndef ParallelMerge_hh
#define ParallelMerge_hh

#include <cstddef>
#include <functional>
#include <vector>

#include "FileData.hh"
#include "FileMerge.hh"

class EntryTargets;
class ScorerData;
class WorkerPool;

class ParallelMerge {
 public:
  // A run with fewer entries than this is merged on the calling thread:
  // handing it out would cost more than it saves.
  static constexpr std::size_t kMinEntries = 8192;
  // The entries of a scorer merge looked up, or accumulated, as one task.
  static constexpr std::size_t kRangeEntries = 8192;
  // A large merge of no more entries than this has its targets checked for
  // two that go to the same entry in the task that finishes its matching:
  // a batch of its own costs more than the check.
  static constexpr std::size_t kCheckHereEntries = 65536;

  // One scorer merge of a run, told with the others once all are made:
  // distinct when each of its entries went to an entry of its own (found
  // for a merge of more than kRangeEntries entries only).
  struct Merged {
    const ScorerData* into;
    const ScorerData* from;
    const EntryTargets* targets;
    bool distinct;
  };
  using AllMerged = std::function<void(const std::vector<Merged>&)>;
  // The caller's own work on each entry of the distinct merges made on the
  // pool, done in the tasks that accumulate them, while their entries are
  // at hand: once the targets of every merge are known and checked, and
  // before any entry of them is accumulated, ready(merged) on the calling
  // thread tells, for each merge, whether to do it (for distinct ones
  // only); then range(m, begin, end) runs in each task that accumulates the
  // entries [begin, end) of merge m so told, right after they are. The
  // merges are told to onAllMerged all the same.
  struct Beside {
    std::function<std::vector<bool>(const std::vector<Merged>&)> ready;
    std::function<void(std::size_t, std::size_t, std::size_t)> range;
  };

  // A file merge made on the calling thread, as FileMerge::Merge makes it.
  using PlainMerge = void (*)(FileData& result, const FileData& run,
                              const FileMerge::ScorerMerged& onMerged);

  // With a null pool, or one of one thread, every merge is the plain one.
  // With a plain merge given (the reference build of the command gives the
  // nested-loop merge), every merge is that one, and nothing is readied
  // ahead.
  explicit ParallelMerge(WorkerPool* pool, PlainMerge plain = nullptr)
      : thePool(pool), thePlain(plain) {}

  // What FileMerge::Merge(result, run, onMerged) does, onMerged told of
  // every scorer merge in the same order, on this thread, once all are made
  // (each receiving scorer then had one merge; a run with two blocks of the
  // same names is merged as the plain merge does, each told of as it is
  // made). The run shares no records with the result. At verbosity 1 and
  // more this is the plain merge on this thread, so that the diagnostics
  // come in their order. With onAllMerged given, the merges made on the
  // pool, each receiving scorer's one, are told to it all at once instead,
  // in the same order; those made one after the other still to onMerged.
  // With beside given too, its work goes along with their accumulation.
  void Merge(FileData& result, const FileData& run,
             const FileMerge::ScorerMerged& onMerged,
             const AllMerged& onAllMerged = nullptr,
             const Beside* beside = nullptr) const;

  // What FileMerge::MergeMerged(result, merged, onMerged) does for a result
  // merged elsewhere, each scorer merge on one of the pool's threads, at
  // once, onMerged told of every one in the same order, on this thread,
  // once all are made; in order on this thread where the plain merge is
  // given, at verbosity 1 and more, or where a scorer is listed twice.
  void MergeMerged(FileData& result, const FileData& merged,
                   const FileMerge::ScorerMerged& onMerged) const;

  // Readies the result's large scorers for the next merge (their indexes
  // built, at once on the pool's threads), for a caller that waits for the
  // next run anyway: the first run's scorers have none. Nothing without a
  // pool of more than one thread, and nothing where every index is up to
  // date but a look at each large scorer.
  void Prepare(FileData& result) const;

 private:
  WorkerPool* thePool;
  PlainMerge thePlain;
};

#endif
