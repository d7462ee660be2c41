#include "command/CommandMain.hh"

#include <utility>

#include "command/CheckCommand.hh"
#include "command/CommandLine.hh"
#include "command/CommandOptions.hh"
#include "command/MergeCommand.hh"
#include "output/SignalCleanup.hh"
#include "system/Diagnostics.hh"

int CommandMain::Run(int argc, char** argv,
                     ParallelMerge::PlainMerge plainMerge) {
  Diagnostics::SetProgram("scoremerge");
  // Before any thread or file: a signal must never meet a file it cannot
  // remove.
  SignalCleanup::Install();
  CommandLine::UseClassicLocale();
  CommandOptions options;
  if (const auto status = CommandLine::Parse(argc, argv, options, true)) {
    return *status;
  }
  if (options.check) return CheckCommand(std::move(options)).Run();
  options.plainMerge = plainMerge;
  return MergeCommand(std::move(options)).Run();
}
