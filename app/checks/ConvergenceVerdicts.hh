// The convergence checks' verdicts (ConvergenceCheck) on every entry of a
// merged result, judged once, in ranges of entries on the pool's threads,
// for all that shows them: the summary line, the table of failing entries
// on standard error, and the columns of every table written. Each verdict
// is that of ConvergenceCheck::Judge on the entry, whatever the threads.
//
// Memory: one verdict per entry of every scorer whose checkpoints are
// known, held until the last table is written.
#ifndef ConvergenceVerdicts_hh
#define ConvergenceVerdicts_hh

#include <unordered_map>
#include <vector>

#include "checks/ConvergenceCheck.hh"

class FileData;
class MergedCheckpoints;
class ScorerData;
class WorkerPool;

class ConvergenceVerdicts {
 public:
  using Verdicts = std::vector<ConvergenceCheck::Verdict>;

  // Judges every entry of merged's scorers by check on checkpoints; with a
  // pool, on its threads. check must outlive this.
  ConvergenceVerdicts(const FileData& merged,
                      const MergedCheckpoints& checkpoints,
                      const ConvergenceCheck& check,
                      WorkerPool* pool = nullptr);

  // The verdicts on a scorer's entries, in the scorer's order; null where
  // its checkpoints are unknown (or it is no scorer of the result).
  const Verdicts* Of(const ScorerData& scorer) const;
  const ConvergenceCheck& Check() const { return theCheck; }

 private:
  const ConvergenceCheck& theCheck;
  std::unordered_map<const ScorerData*, Verdicts> theScorers;
};

#endif
