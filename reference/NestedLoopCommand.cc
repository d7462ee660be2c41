// scoremerge with the reference merge: the command's main (app/main.cc),
// with each run merged into the library's records by the plain nested
// loops (NestedLoopMerge) on one thread. For the tests and the benchmark,
// which compare its outputs and its time with the command's; never
// installed.
#include <utility>

#include "NestedLoopMerge.hh"
#include "command/CheckCommand.hh"
#include "command/CommandLine.hh"
#include "command/CommandOptions.hh"
#include "command/MergeCommand.hh"
#include "output/SignalCleanup.hh"
#include "system/Diagnostics.hh"

int main(int argc, char** argv) {
  Diagnostics::SetProgram("scoremerge");
  SignalCleanup::Install();
  CommandLine::UseClassicLocale();
  CommandOptions options;
  if (const auto status = CommandLine::Parse(argc, argv, options, true)) {
    return *status;
  }
  if (options.check) return CheckCommand(std::move(options)).Run();
  options.plainMerge = &NestedLoopMerge::Merge;
  return MergeCommand(std::move(options)).Run();
}
