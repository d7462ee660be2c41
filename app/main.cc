// scoremerge: merges the score files of many runs of one simulation into
// one report.
#include <CLI/CLI.hpp>
#include <iostream>
#include <locale>

#include "Errors.hh"
#include "G4ios.hh"
#include "command/CheckCommand.hh"
#include "command/CommandOptions.hh"
#include "command/MergeCommand.hh"

namespace {

// The report, the tables, the diagnostics and the messages are written the
// same way under any locale the process may have been given.
void UseClassicLocale() {
  for (std::ostream* stream : {&std::cout, &std::cerr, &G4cout, &G4cerr}) {
    stream->imbue(std::locale::classic());
  }
}

}  // namespace

int main(int argc, char** argv) {
  UseClassicLocale();
  CommandOptions options;
  // An empty name (-o "$UNSET") is a mistake, not standard output.
  const CLI::Validator nonEmpty(
      [](std::string& name) {
        return name.empty() ? std::string("the file name is empty")
                            : std::string();
      },
      "");
  CLI::App app{
      "Merges the score files of the runs of one simulation into one report: "
      "per entry the mean per event over all runs with its relative error, "
      "the average over runs and the weighted average.",
      "scoremerge"};
  app.add_option("FILE", options.files,
                 "score files of the runs, merged in this order; names "
                 "ending in .gz are decompressed");
  app.add_option("-o,--output", options.output,
                 "write the report to FILE (default: standard output)")
      ->type_name("FILE")
      ->check(nonEmpty);
  app.add_option("--files-from", options.filesFrom,
                 "also merge the files named in LIST, one path a line "
                 "(- for standard input)")
      ->type_name("LIST")
      ->check(nonEmpty);
  app.add_option("-v,--verbose", options.verbosity,
                 "library diagnostics on standard output: 1 for each scorer "
                 "merge, 2 and more for every step (write the report with -o "
                 "then)")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("-f,--force", options.force, "overwrite existing output files");
  app.add_flag("-k,--skip-bad", options.skipBad,
               "skip input files that cannot be read or are malformed, with "
               "a warning for each, and merge the others (fails when every "
               "file is bad)");
  app.add_option("--csv", options.csv,
                 "also write the merged results as CSV to FILE, one "
                 "line per entry, numbers at full precision")
      ->type_name("FILE")
      ->check(nonEmpty);
  app.add_option("--json", options.json,
                 "also write the merged results as JSON to FILE, one "
                 "object per entry; numbers that are not finite are "
                 "null, named under \"nonfinite\"")
      ->type_name("FILE")
      ->check(nonEmpty);
  app.add_flag("-q,--quiet", options.quiet,
               "no summary on standard error after the merge or check");
  app.add_flag("--check", options.check,
               "only check the files: one line each on standard output, "
               "ok or the first error; exit status 2 if any is bad");
  app.add_option("-j,--jobs", options.jobs,
                 "threads in all: N - 1 read, decompress and check files "
                 "ahead while one merges them in order (default: one per "
                 "core); the report is the same for any N")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  // For the benchmark: the library's quadratic nested-loop merge.
  app.add_flag("--nested-loop", options.nestedLoop)->group("");
  app.set_version_flag("--version", "scoremerge " SCOREMERGE_VERSION);
  app.footer(
      "Exit status: 0 report written, 1 usage or output error, 2 bad input "
      "file, 3 internal error.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "scoremerge: " << e.what() << "\n"
              << "Run 'scoremerge --help' for the options." << std::endl;
    return ExitStatus::kUsageOrOutputError;
  }
  if (options.check) return CheckCommand(std::move(options)).Run();
  return MergeCommand(std::move(options)).Run();
}
