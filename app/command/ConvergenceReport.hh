// What --check-convergence prints after a merge: per scorer, how many of
// its scored entries pass the convergence checks (ConvergenceCheck), and a
// short table of those that fail, the worst first (most events still
// needed), with the checks they fail and the events and runs still needed
// to bring their relative error to the target; and for the summary line,
// the entries that pass over all scorers and the scorer with the smallest
// share passing. Entries that no run scored (value and error 0 in every
// run, so no relative error) are not counted.
#ifndef ConvergenceReport_hh
#define ConvergenceReport_hh

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "checks/ConvergenceCheck.hh"

class FileData;
class MergedCheckpoints;
class WorkerPool;

class ConvergenceReport {
 public:
  // The failing entries listed per scorer, at most.
  static constexpr std::size_t kListed = 10;

  // With a pool, the entries are judged in ranges on its threads; the
  // same counts and list either way.
  ConvergenceReport(const FileData& merged,
                    const MergedCheckpoints& checkpoints,
                    const ConvergenceCheck& check, WorkerPool* pool = nullptr);

  // ", convergence: 812 of 1000 entries pass, worst phantom/dose (40 of
  // 400)", for the summary line.
  std::string Summary() const;
  void Write(std::ostream& out) const;

 private:
  struct Failing {
    std::string index;
    ConvergenceCheck::Verdict verdict;
  };
  struct Scorer {
    std::string name;  // detector/scorer
    bool known = true;
    std::size_t scored = 0;
    std::size_t passing = 0;
    std::vector<Failing> worst;  // at most kListed, the worst first
  };
  // A range of a scorer's entries judged: its counts, and its worst.
  struct Part {
    std::size_t scored = 0;
    std::size_t passing = 0;
    std::vector<Failing> worst;
  };
  // Keeps failing among the worst, after those as bad that came before.
  static void Keep(std::vector<Failing>& worst, Failing failing);

  std::vector<Scorer> theScorers;
  double theTarget;
};

#endif
