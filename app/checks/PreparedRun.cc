#include "checks/PreparedRun.hh"

#include <utility>

std::optional<PreparedRun> PreparedRun::Of(const ParsedRun& run) {
#ifdef SCOREMERGE_WITHOUT_CHECKS
  static_cast<void>(run);
  return std::nullopt;
#else
  RunSummary summary = RunSummary::Of(run);
  DuplicateRuns::Known known = DuplicateRuns::Known::Of(summary);
  return PreparedRun{std::move(summary), std::move(known)};
#endif
}
