// The checkpoints (ScorerCheckpoints) of every scorer of a merged result,
// for the convergence checks: kept only when a merge is asked for them,
// beside the result, as MergedExtras keeps its extras. Each run adds to the
// last group of each scorer it has, the entries it brought going to the
// positions the library's scorer merge reports (EntryTargets), in merge
// order.
//
// Results merged elsewhere whose checkpoints are not known make those of
// the scorers they add to unknown: the checks are not made there.
#ifndef MergedCheckpoints_hh
#define MergedCheckpoints_hh

#include <unordered_map>
#include <unordered_set>

#include "ScoreData.hh"
#include "merge/ScorerCheckpoints.hh"

class EntryTargets;
class FileData;
class ScorerData;
class WorkerPool;

class MergedCheckpoints {
 public:
  // The scorers of the result that have no checkpoints yet (the first
  // run's, and those a later run brought and the result took over whole)
  // start with their one run.
  void AddNewScorers(const FileData& result, WorkerPool* pool = nullptr);
  // One run's scorer merged into a scorer of the result: its entry k went
  // into the entry at targets.Position(k). With a pool, a large run whose
  // entries went to positions in increasing order (each to its own) is
  // added in ranges of its entries on the pool's threads; the same bits
  // either way, since each entry's sums get one addition a run.
  void AddMerge(const ScorerData& into, const ScorerData& from,
                const EntryTargets& targets, WorkerPool* pool = nullptr);
  // The checkpoints of into made ready for a merge of the run's scorer from
  // into it: the run begun, with room for every entry of into; null when
  // they are unknown. The run's entry k then goes to AddRunEntry at
  // targets.Position(k), as AddMerge adds it.
  ScorerCheckpoints* Ready(const ScorerData& into, const ScorerData& from,
                           const EntryTargets& targets);
  // Readies each scorer's next group, for a caller that waits for the next
  // run anyway (ScorerCheckpoints::PrepareNext).
  void Prepare();
  // A scorer whose history is not known here.
  void MakeUnknown(const ScorerData& scorer);

  // For a result merged elsewhere, whose checkpoints are those given (none
  // if null): the scorer it brought that the result took over whole has
  // the checkpoints it had there, moved out of from.
  void TakeScorer(const ScorerData& scorer, MergedCheckpoints* from);
  // A scorer of a result merged elsewhere from runs after this one's went
  // into the result's scorer into (ScorerCheckpoints::Append); without
  // checkpoints for it, those of into become unknown.
  void AddMerged(const ScorerData& into, const ScorerData& from,
                 const EntryTargets& targets, const MergedCheckpoints* theirs);

  // The checkpoints of a scorer made elsewhere (read back from a state).
  void Set(const ScorerData& scorer, ScorerCheckpoints checkpoints);

  // The checkpoints of a scorer of the result, or null when unknown.
  const ScorerCheckpoints* Of(const ScorerData& scorer) const;

  // A run's entry as the checkpoints add it: its total and the square of
  // its absolute error of the total, for the events of its run. An indexed
  // entry of value 0 adds no error, whatever its relative error (a writer
  // gives NaN for an index whose sums are 0).
  static void AddRunEntry(ScorerCheckpoints& to, std::size_t position,
                          double events, const ScoreData& entry) {
    const bool scoredNothing =
        !entry.theIsSumAll && entry.theNFiles == 1 && entry.GetScore() == 0;
    const double total = events * static_cast<double>(entry.GetScore());
    const double error =
        scoredNothing ? 0 : events * static_cast<double>(entry.GetScoreError());
    to.Add(position, total, error * error);
  }

 private:
  std::unordered_map<const ScorerData*, ScorerCheckpoints> theScorers;
  std::unordered_set<const ScorerData*> theUnknown;
};

#endif
