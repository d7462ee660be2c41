// scoremerge: merges the score files of many runs of one simulation into
// one report.
#include <utility>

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
  return MergeCommand(std::move(options)).Run();
}
