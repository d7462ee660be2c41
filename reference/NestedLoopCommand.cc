// scoremerge with the reference merge: the command as it is built for
// users, but each run merged by the library's records through the plain
// nested loops (NestedLoopMerge) on one thread. For the tests and the
// benchmark, which compare its outputs and its time with the command's;
// never installed.
#include <utility>

#include "NestedLoopMerge.hh"
#include "command/CheckCommand.hh"
#include "command/CommandLine.hh"
#include "command/CommandOptions.hh"
#include "command/MergeCommand.hh"

int main(int argc, char** argv) {
  CommandLine::UseClassicLocale();
  CommandOptions options;
  if (const auto status =
          CommandLine::Parse(argc, argv, "scoremerge", options, true)) {
    return *status;
  }
  if (options.check) return CheckCommand(std::move(options)).Run();
  options.plainMerge = &NestedLoopMerge::Merge;
  return MergeCommand(std::move(options)).Run();
}
