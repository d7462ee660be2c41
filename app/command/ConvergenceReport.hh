// What --check-convergence prints after a merge: per scorer, how many of
// its scored entries pass the convergence checks (their verdicts judged
// once, ConvergenceVerdicts), and a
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

class ConvergenceVerdicts;
class FileData;
class WorkerPool;

class ConvergenceReport {
 public:
  // The failing entries listed per scorer, at most.
  static constexpr std::size_t kListed = 10;

  // From the verdicts on merged's entries. With a pool, they are counted
  // in ranges on its threads; the same counts and list either way.
  ConvergenceReport(const FileData& merged, const ConvergenceVerdicts& verdicts,
                    WorkerPool* pool = nullptr);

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
  // A range of a scorer's entries counted: its counts, and its worst.
  struct Part {
    std::size_t scored = 0;
    std::size_t passing = 0;
    std::vector<Failing> worst;
  };
  // Keeps the failing entry among the worst, after those as bad that came
  // before; its index is copied only if it is kept.
  static void Keep(std::vector<Failing>& worst, const std::string& index,
                   const ConvergenceCheck::Verdict& verdict);

  std::vector<Scorer> theScorers;
  double theTarget;
};

#endif
