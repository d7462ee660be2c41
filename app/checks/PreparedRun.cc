/*
 * Both factories differ only in how they summarise the run; one shared helper derives the
 * copy-check data from that summary.
 */
#include "checks/PreparedRun.hh"

#include <utility>

#include "system/ChecksBuilt.hh"

namespace {

std::optional<PreparedRun> Prepared(RunSummary summary) {
  // Must come before the return, which moves the summary away.
  DuplicateRuns::Known known = DuplicateRuns::Known::Of(summary);
  return PreparedRun{std::move(summary), std::move(known)};
}

}  // namespace

std::optional<PreparedRun> PreparedRun::Of(const ParsedRun& run) {
  if (!kChecksBuilt) return std::nullopt;
  return Prepared(RunSummary::Of(run));
}

std::optional<PreparedRun> PreparedRun::Taking(ParsedRun& run) {
  if (!kChecksBuilt) return std::nullopt;
  return Prepared(RunSummary::Taking(run));
}
