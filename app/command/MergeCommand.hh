// The merge from start to end: gathers the runs, refuses an output that
// would destroy something, reads and checks each run, builds its records,
// merges it into the first, and writes the report, the tables asked for
// and, unless quiet, a summary line on standard error.
#ifndef MergeCommand_hh
#define MergeCommand_hh

#include "command/CommandOptions.hh"

class MergeCommand {
 public:
  explicit MergeCommand(CommandOptions options);

  int Run();

 private:
  void Merge();

  CommandOptions theOptions;
};

#endif
