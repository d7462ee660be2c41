// The merge from start to end: gathers the runs, refuses an output that
// would destroy something, reads and checks each run, builds its records,
// merges it into the first, and writes the report, the tables asked for
// and, unless quiet, a summary line on standard error.
//
// Exit statuses: 0 the report was written; 1 a usage or output problem (no
// inputs, a target exists or is an input, writing failed); 2 an input
// that cannot be read or is malformed; 3 an internal error. On every
// failure one line "scoremerge: ..." goes to standard error and nothing is
// written.
#ifndef MergeCommand_hh
#define MergeCommand_hh

#include "CommandOptions.hh"

class MergeCommand {
 public:
  static constexpr int kSuccess = 0;
  static constexpr int kUsageOrOutputError = 1;
  static constexpr int kBadInput = 2;
  static constexpr int kInternalError = 3;

  explicit MergeCommand(CommandOptions options);

  int Run();

 private:
  void Merge();

  CommandOptions theOptions;
};

#endif
