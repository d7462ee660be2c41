#include "checks/PreparedRun.hh"

#include <utility>

namespace {

// A build for measuring what the checks across runs cost works nothing out
// of a run for them.
#ifdef SCOREMERGE_WITHOUT_CHECKS
constexpr bool kChecked = false;
#else
constexpr bool kChecked = true;
#endif

std::optional<PreparedRun> Prepared(RunSummary summary) {
  DuplicateRuns::Known known = DuplicateRuns::Known::Of(summary);
  return PreparedRun{std::move(summary), std::move(known)};
}

}  // namespace

std::optional<PreparedRun> PreparedRun::Of(const ParsedRun& run) {
  if (!kChecked) return std::nullopt;
  return Prepared(RunSummary::Of(run));
}

std::optional<PreparedRun> PreparedRun::Taking(ParsedRun& run) {
  if (!kChecked) return std::nullopt;
  return Prepared(RunSummary::Taking(run));
}
