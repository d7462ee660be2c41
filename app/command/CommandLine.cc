/*
 * Declares the options to CLI11, mostly bound straight to the fields of CommandOptions, then
 * parses the arguments and turns the outcome into an exit status, or into nothing when there is
 * work to do. Whole numbers go through a text callback instead, so that their range and the
 * wording of a refusal are settled here. Help, version and mistakes all arrive as exceptions and
 * are told apart by exit code. The limit on skipped files is held as text and converted once the
 * parse has succeeded. When a status is returned, the options may be filled only in part.
 */
#include "command/CommandLine.hh"

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>
#include <limits>
#include <locale>
#include <string>

#include "G4ios.hh"
#include "command/SkipLimit.hh"
#include "command/UsageMessage.hh"
#include "system/Diagnostics.hh"
#include "system/Errors.hh"

namespace {

// A whole number in [least, the type's maximum] as the whole text, or the
// parse fails with one line naming the option as its help lists it first.
template <typename Number>
Number WholeNumber(const std::string& option, const std::string& text,
                   Number least) {
  // from_chars knows no locale and skips neither blanks nor a plus sign. For an unsigned type it
  // refuses a minus sign too, so '-1' fails with stop still at the start.
  Number value{};
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The number must run to the end of the text: '3x' leaves stop at the x. One too large for the
  // type still counts as whole, since from_chars steps over all its digits and reports the
  // overflow in error alone.
  const bool whole = !text.empty() && stop == end;
  if (whole && error == std::errc() && value >= least) return value;
  std::string expected = "a whole number of at least " + std::to_string(least);
  // The upper bound is named only when it is what the number broke: for a 32-bit unsigned,
  // 99999999999 gets "and at most 4294967295", while 0 with a least of 1 gets the lower bound
  // alone. A huge negative number overflows a signed type too, which the test for '-' keeps out.
  // text[0] exists, as whole implies a text that is not empty.
  if (whole && error == std::errc::result_out_of_range && text[0] != '-') {
    expected +=
        " and at most " + std::to_string(std::numeric_limits<Number>::max());
  }
  // Parse recognizes this type as an error that says what is expected, and so adds no pointer to
  // the help.
  throw CLI::ValidationError(option,
                             "expected " + expected + ", got '" + text + "'");
}

// Number is deduced from target and from least, so a call must pass a literal of the field's own
// type: 0 for an int, 1u for an unsigned. The target is held by reference and written during the
// parse, after this function has returned, so it must live until then.
template <typename Number>
CLI::Option* AddWholeNumber(CLI::App& app, const std::string& names,
                            Number& target, Number least,
                            const std::string& description) {
  // '-j,--jobs' gives '-j'. A single name such as '--read-ahead' has no comma, and find's npos
  // makes substr take it whole.
  const std::string shown = names.substr(0, names.find(','));
  return app
      .add_option_function<std::string>(
          names,
          [&target, least, shown](const std::string& text) {
            // A refused text throws before the assignment, so the target keeps the value it had.
            target = WholeNumber(shown, text, least);
          },
          description)
      ->type_name("N");
}

}  // namespace

namespace CommandLine {

void UseClassicLocale() {
  // Sets these four streams only, not the global locale: 1234.5 is written with a point and no
  // grouping whatever locale they held before.
  for (std::ostream* stream : {&std::cout, &std::cerr, &G4cout, &G4cerr}) {
    stream->imbue(std::locale::classic());
  }
}

// An option left out of the command line keeps the value that options came in with.
std::optional<int> Parse(int argc, char** argv, CommandOptions& options,
                         bool speak, bool acrossProcesses) {
  const std::string& program = Diagnostics::Program();
  // An empty name (-o "$UNSET") is a mistake, not standard output.
  const CLI::Validator nonEmpty(
      [](std::string& name) {
        // A CLI11 validator accepts a value by returning an empty text; any other text is the
        // error.
        return name.empty() ? std::string("the file name is empty")
                            : std::string();
      },
      "");
  CLI::App app{
      "Merges the score files of the runs of one simulation into one report: "
      "per entry the mean per event over all runs with its relative error, "
      "the average over runs and the weighted average.",
      program};
  app.add_option("FILE", options.files,
                 "score files of the runs, merged in this order (- for "
                 "standard input); gzip, xz, zstd and bzip2 files are "
                 "decompressed, whatever their names")
      ->type_name("");
  app.add_option("-o,--output", options.output,
                 "write the report to FILE (default: standard output)")
      ->type_name("FILE")
      ->check(nonEmpty);
  app.add_option("--files-from", options.filesFrom,
                 "also merge the files named in LIST, one path a line "
                 "(- for standard input); a relative path is taken from "
                 "the working directory, not from LIST's folder")
      ->type_name("LIST")
      ->check(nonEmpty);
  app.add_flag("-0,--null", options.nulSeparated,
               "the names in LIST end with a NUL byte, not a line end "
               "(find -print0)");
  AddWholeNumber(app, "-v,--verbose", options.verbosity, 0,
                 "library diagnostics on standard output: 1 for each scorer "
                 "merge, 2 and more for every step (write the report with -o "
                 "then)");
  app.add_flag("-f,--force", options.force,
               "overwrite existing output files (never a run's score file)");
  app.add_flag("-k,--skip-bad", options.skipBad,
               "skip input files that cannot be read or are malformed, with "
               "a warning for each, and merge the others (fails when every "
               "file is bad)");
  // Has to outlive the parse, which fills it; it stays empty when the option is not given, and
  // that is how the step after the parse can tell.
  std::string maxSkipped;
  app.add_option("--max-skipped", maxSkipped,
                 "skip bad files as -k does, but fail, writing nothing, when "
                 "more than LIMIT files are bad: a count (3), a percentage "
                 "of the files (5%) or a fraction of them (0.05)")
      ->type_name("LIMIT")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Only tests that the text can be converted and drops the result, so that a bad limit
            // is refused during the parse like any other bad value.
            return SkipLimit::Parse(text)
                       ? std::string()
                       : "'" + text +
                             "' is no count (3), percentage (5%) or "
                             "fraction (0.05) of the files";
          },
          ""));
  app.add_flag("--strict", options.strict,
               "runs that do not fit together (other detector/scorer pairs, "
               "another simulation, other binning) are errors: exit status "
               "2 and nothing written; without it they are warnings");
  app.add_flag("--allow-duplicates", options.allowDuplicates,
               "merge a run whose content is identical to an earlier run's; "
               "without it such a run is a bad input (it would count the "
               "same events twice)");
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
  app.add_option("--state-out", options.stateOut,
                 "also write the merge state to FILE: every sum of the "
                 "merge, exactly, so that a later merge can go on from it "
                 "(give FILE as an input there); without -o no report is "
                 "written")
      ->type_name("FILE")
      ->check(nonEmpty);
  app.add_flag("-q,--quiet", options.quiet,
               "no summary and no progress line on standard error");
  app.add_flag("--no-progress", options.noProgress,
               "no progress line on standard error (it is drawn only when "
               "standard error is a terminal)");
  app.add_flag("--check", options.check,
               "only check the files: one line each on standard output, "
               "ok or the first error; exit status 2 if any is bad");
  // Kept so that the two thresholds below can require it: giving either without
  // --check-convergence is a mistake in the command.
  CLI::Option* convergence =
      app.add_flag("--check-convergence", options.checkConvergence,
                   "after the merge, check per entry whether its result has "
                   "converged over the runs (its relative error small, falling "
                   "as 1/sqrt(events), no trend in the mean, the variance of "
                   "the variance small); print per scorer the entries that "
                   "fail, with the events still needed, on standard error, and "
                   "add these columns to the CSV and JSON tables");
  const CLI::Validator positive(
      [](std::string& text) {
        // from_chars also reads 'inf' and 'nan': the comparison with infinity refuses the first,
        // and value > 0, which is false for a NaN, the second. '5%' is refused because stop halts
        // at the percent sign, and 1e999 for its range error.
        double value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        return error == std::errc() && stop == end && value > 0 &&
                       value < std::numeric_limits<double>::infinity()
                   ? std::string()
                   : "expected a number above 0, got '" + text + "'";
      },
      "");
  app.add_option("--converge-below", options.convergeBelow,
                 "with --check-convergence: the relative error an entry "
                 "must be below to pass (default 0.1)")
      ->type_name("R")
      ->check(positive)
      ->needs(convergence)
      // The help says what it needs in its own words.
      ->option_text("R");
  app.add_option("--target-error", options.targetError,
                 "with --check-convergence: the relative error the events "
                 "still needed are worked out for (default 0.05)")
      ->type_name("R")
      ->check(positive)
      ->needs(convergence)
      ->option_text("R");
  // The least is 1, so the 0 that stands for the default can come only from leaving the option
  // out.
  AddWholeNumber(app, "-j,--jobs", options.jobs, 1u,
                 "threads in all, which read, decompress and check the "
                 "files, merge them and write the outputs (default: the "
                 "CPUs this process may run on, as its CPU affinity and "
                 "quota allow); the report is the same for any N");
  AddWholeNumber(app, "--read-ahead", options.readAheadMiB, 1u,
                 "MiB of file text read ahead of the merge at most "
                 "(default " +
                     std::to_string(ReadAhead::kDefaultMiB) +
                     "): more reads large files several at once, "
                     "for about four times as much memory; the report is the "
                     "same for any value");
  // Without acrossProcesses the option is not declared, and --peer-wait is refused as unknown. The
  // default shown in the help is read from options before the parse can change it.
  if (acrossProcesses) {
    AddWholeNumber(
        app, "--peer-wait", options.peerWaitSeconds, 1u,
        "seconds a process waits for word from another before the job "
        "fails, naming the one it waited for (default " +
            std::to_string(options.peerWaitSeconds) +
            "): one stopped or cut off would otherwise hang the job; each "
            "says it is alive while it runs, whatever it is doing");
  }
  app.set_help_flag("-h,--help", "print the options and exit");
  // SCOREMERGE_VERSION has to be a string literal: it is joined to the blank before it at compile
  // time.
  app.set_version_flag("--version", program + " " SCOREMERGE_VERSION,
                       "print the version and exit");
  app.footer(
      "Exit status: 0 report written (--check: every file good), 1 mistake "
      "in the command or output not written, 2 bad input file, 3 internal "
      "error.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Requests for the help or the version end up here too, as exceptions with exit code 0. A
    // silent caller gets the status a speaking one would, so processes given the same arguments
    // can end alike while one of them prints.
    if (!speak) {
      return e.get_exit_code() == 0 ? ExitStatus::kSuccess
                                    : ExitStatus::kUsageOrOutputError;
    }
    // exit prints the help or the version on standard output and returns the 0.
    if (e.get_exit_code() == 0) return app.exit(e);
    // A value the option refuses says what it expects; any other mistake
    // points at the list of options.
    const bool saysWhatIsExpected =
        dynamic_cast<const CLI::ValidationError*>(&e) != nullptr;
    std::string message = UsageMessage::Of(e.what());
    if (!saysWhatIsExpected) {
      message += " ('" + program + " --help' lists the options)";
    }
    Diagnostics::Write(std::cerr, message);
    return ExitStatus::kUsageOrOutputError;
  }
  if (!maxSkipped.empty()) {
    // The validator has refused any text that gives no limit, so there is a value to dereference.
    // Giving a limit turns skipping on by itself, without -k.
    options.maxSkipped = *SkipLimit::Parse(maxSkipped);
    options.skipBad = true;
  }
  return std::nullopt;
}

}  // namespace CommandLine
