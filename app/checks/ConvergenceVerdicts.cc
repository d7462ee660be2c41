/*
 * Judges the entries of each scorer whose checkpoints are known, building their clock once per
 * scorer, and keeps the verdicts by the scorer's address, so that Of answers only for the very
 * objects merged lists.
 */
#include "checks/ConvergenceVerdicts.hh"

#include <algorithm>
#include <cstddef>

#include "FileData.hh"
#include "ScorerData.hh"
#include "merge/MergedCheckpoints.hh"
#include "system/WorkerPool.hh"

namespace {

// The entries judged as one task: a few milliseconds of work.
constexpr std::size_t kRangeEntries = 16384;

}  // namespace

ConvergenceVerdicts::ConvergenceVerdicts(const FileData& merged,
                                         const MergedCheckpoints& checkpoints,
                                         const ConvergenceCheck& check,
                                         WorkerPool* pool)
    : theCheck(check) {
  for (const ScorerData* scorer : merged.theScorerDataList) {
    const ScorerCheckpoints* history = checkpoints.Of(*scorer);
    if (history == nullptr) continue;
    const std::size_t size = scorer->theScoreDataList.size();
    Verdicts& verdicts = theScorers[scorer];
    // Sized before the tasks start, so that each writes only its own elements and none makes the
    // vector grow.
    verdicts.resize(size);
    const ConvergenceCheck::Clock clock = ConvergenceCheck::ClockOf(*history);
    // Rounded up to take in the last, partial range: 40000 entries make 3 ranges, the last from
    // 32768 to 40000, and 0 entries make none.
    WorkerPool::RunOn(pool, (size + kRangeEntries - 1) / kRangeEntries,
                      [&](std::size_t range) {
                        const std::size_t first = range * kRangeEntries;
                        const std::size_t end =
                            std::min(size, first + kRangeEntries);
                        for (std::size_t i = first; i < end; ++i) {
                          verdicts[i] = check.Judge(*history, clock, i);
                        }
                      });
  }
}

const ConvergenceVerdicts::Verdicts* ConvergenceVerdicts::Of(
    const ScorerData& scorer) const {
  const auto found = theScorers.find(&scorer);
  return found != theScorers.end() ? &found->second : nullptr;
}
