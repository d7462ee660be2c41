// Merges runs one by one into the first and keeps memory to the size of the
// merged result: after each merge, the records of the merged run that the
// result does not list are freed.
//
// The library only ever appends to a file's scorer list and to a scorer's
// entry list, so what a merge made the result list is exactly what was
// appended: scorers past the old end of the file's list (taken over whole,
// with their entries) and entries past the old end of each older scorer's
// list (adopted from the run). The result takes those scorers over and
// keeps copies of those entries, so that nothing of the run is left in use.
//
// Beside the result it keeps each merged entry's extras (MergedExtras):
// the runs that had the entry and its propagated error, run by run in the
// order the runs are added; and, when asked for them, each scorer's
// checkpoints for the convergence checks (MergedCheckpoints).
#ifndef RunMerger_hh
#define RunMerger_hh

#include <cstddef>
#include <optional>
#include <vector>

#include "merge/MergedCheckpoints.hh"
#include "merge/MergedExtras.hh"
#include "merge/ParallelMerge.hh"
#include "records/RunRecords.hh"

class WorkerPool;

class RunMerger {
 public:
  // Each run's merge is spread over the pool's threads (ParallelMerge);
  // without a pool it runs on the calling thread, and with a plain merge
  // given it is that one.
  explicit RunMerger(WorkerPool* pool = nullptr,
                     ParallelMerge::PlainMerge plain = nullptr)
      : thePool(pool), theMerge(pool, plain) {}

  // Keeps the checkpoints of the runs added from now on (before the
  // first).
  void KeepCheckpoints() { theKeepsCheckpoints = true; }

  // Gives back what is left of the run: the records the result does not
  // list, for the caller to free (on another thread if it likes).
  RunRecords Add(RunRecords&& run);

  // Adds the records of runs merged elsewhere (a merge state), as though
  // those runs were merged here one by one (FileMerge::MergeMerged):
  // entries and scorers the result lacks are appended in the order the
  // other lists them, and every sum of a shared entry, its run count and
  // its scorer's run count are added. The sums are added as whole sums
  // rather than run by run, so they may differ from a merge of the same
  // runs in the last bits. The extras of the merged records go along,
  // where there are some; the result's entries that records without extras
  // add to have none.
  // Their checkpoints, where given and kept here, go along too (moved out
  // of checkpoints); without them, the scorers they add to have none.
  void AddMerged(RunRecords&& merged, const MergedExtras* extras = nullptr,
                 MergedCheckpoints* checkpoints = nullptr);

  // Readies the result for the next run's merge while that run is read
  // (ParallelMerge::Prepare), and the checkpoints' next groups.
  void Prepare() {
    if (theResult) theMerge.Prepare(theResult->File());
    if (theKeepsCheckpoints) theCheckpoints.Prepare();
  }

  bool Empty() const { return !theResult.has_value(); }
  // The merged file; only once a run was added.
  FileData& Result() { return theResult->File(); }
  const FileData& Result() const { return theResult->File(); }
  const RunRecords& Records() const { return *theResult; }
  const MergedExtras& Extras() const { return theExtras; }
  // Null unless asked for them.
  const MergedCheckpoints* Checkpoints() const {
    return theKeepsCheckpoints ? &theCheckpoints : nullptr;
  }

 private:
  // How long the result's lists were before a merge: the merge only
  // appends to them.
  struct Listed {
    std::size_t scorers = 0;
    std::vector<std::size_t> entries;  // per scorer listed
  };
  Listed ListedNow() const;
  // The extras, and the checkpoints where kept, of the scorer merges of one
  // run made on the pool, each into a scorer of its own: those whose
  // entries each went to an entry of their own (AddsInRanges) in the tasks
  // that accumulate their entries, both in one pass over each entry, while
  // it is at hand (ReadyBeside, AddBeside: a batch of their own, and a
  // second pass over the run's entries, cost some 2.5 ms a run at K=64, S=8,
  // M=50,000); the others, after, as AddMerge adds them (AddMerges). The
  // same bits either way.
  bool AddsInRanges(const ParallelMerge::Merged& merge) const;
  std::vector<bool> ReadyBeside(
      const std::vector<ParallelMerge::Merged>& merges);
  void AddBeside(std::size_t merge, std::size_t begin, std::size_t end) const;
  void AddMerges(const std::vector<ParallelMerge::Merged>& merges);
  // Takes over what a merge appended to the result's lists from the other
  // records: the scorers whole, copies of the entries.
  void KeepAppended(RunRecords& from, const Listed& listed);

  // Of the run being merged, per scorer merge: whether its extras are
  // added beside its accumulation, and where to.
  struct Beside {
    bool taken = false;
    const ParallelMerge::Merged* merge = nullptr;
    std::vector<EntryExtras>* extras = nullptr;
    ScorerCheckpoints* checkpoints = nullptr;
  };
  std::vector<Beside> theBeside;

  std::optional<RunRecords> theResult;
  MergedExtras theExtras;
  bool theKeepsCheckpoints = false;
  MergedCheckpoints theCheckpoints;
  WorkerPool* thePool;
  ParallelMerge theMerge;
};

#endif
