// Checks score files without merging them, as a quick look over the runs
// of a batch before (or instead of) the merge: reads and checks every file
// exactly as the merge would, with as many threads, and prints one line a file
// on standard output in the order given, "FILE: ok" or the file's first error
// ("FILE:LINE: what was wrong"). Warnings go to standard error as in a
// merge, then the runs that do not fit together, then a count of the good
// files unless quiet.
#ifndef CheckCommand_hh
#define CheckCommand_hh

#include "command/CommandOptions.hh"

class CheckCommand {
 public:
  explicit CheckCommand(CommandOptions options);

  // ExitStatus::kSuccess when every file is good, kBadInput when any is
  // not, the other statuses as a merge gives them.
  int Run();

 private:
  int Check();

  CommandOptions theOptions;
};

#endif
