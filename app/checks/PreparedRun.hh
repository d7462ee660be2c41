// What the checks across runs work out of one run by itself, before it is
// compared with any other: its summary and what the copy check knows it
// by. It is made where the run is read, on any thread, so that the thread
// that takes the runs in their order (RunLedger) only compares and keeps.
#ifndef PreparedRun_hh
#define PreparedRun_hh

#include <optional>

#include "checks/DuplicateRuns.hh"
#include "checks/RunSummary.hh"
#include "input/ParsedRun.hh"

struct PreparedRun {
  RunSummary summary;
  DuplicateRuns::Known known;

  // None in a build without the checks, which works nothing out.
  static std::optional<PreparedRun> Of(const ParsedRun& run);
  // The same, the samples taken from the run's profile (RunSummary::
  // Taking): where the run read is summed up here only.
  static std::optional<PreparedRun> Taking(ParsedRun& run);
};

#endif
