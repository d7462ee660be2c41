// scoremerge: merges the score files of many runs of one simulation into
// one report.
#include <CLI/CLI.hpp>
#include <iostream>

#include "CommandOptions.hh"
#include "MergeCommand.hh"

int main(int argc, char** argv) {
  CommandOptions options;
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
      ->type_name("FILE");
  app.add_option("--files-from", options.filesFrom,
                 "also merge the files named in LIST, one path a line "
                 "(- for standard input)")
      ->type_name("LIST");
  app.add_option("-v,--verbose", options.verbosity,
                 "library diagnostics on standard output: 1 for each scorer "
                 "merge, 2 and more for every step (write the report with -o "
                 "then)")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("-f,--force", options.force,
               "overwrite an existing output file");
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
    return MergeCommand::kUsageOrOutputError;
  }
  return MergeCommand(std::move(options)).Run();
}
