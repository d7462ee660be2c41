/*
 * Runs the whole merge and turns its outcome into an exit status: Merge throws on failure, and Run
 * hands that exception to CommandFailure. Files are read, built and merged one at a time, in list
 * order, so one parsed run is held beside the growing result. Outputs are named and checked first,
 * written after the last file, and committed last.
 */
#include "MergeCommand.hh"

#include <chrono>
#include <iostream>
#include <optional>
#include <utility>

#include "CommandFailure.hh"
#include "CsvTable.hh"
#include "EntryTable.hh"
#include "EventTotal.hh"
#include "FileData.hh"
#include "InputError.hh"
#include "InputList.hh"
#include "JsonTable.hh"
#include "LibraryFailureHandler.hh"
#include "MergeSummary.hh"
#include "NoUsableInput.hh"
#include "OutputSet.hh"
#include "Progress.hh"
#include "RunBuilder.hh"
#include "RunMerger.hh"
#include "ScoreData.hh"
#include "ScoreFileReader.hh"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

MergeCommand::MergeCommand(CommandOptions options)
    : theOptions(std::move(options)) {}

int MergeCommand::Run() {
  try {
    Merge();
    return kSuccess;
  } catch (...) {
    return CommandFailure::Report();
  }
}

void MergeCommand::Merge() {
  const Clock::time_point start = Clock::now();
  const InputList inputs =
      InputList::Gather(std::move(theOptions.files), theOptions.filesFrom);
  OutputSet outputs(theOptions.force);
  const std::size_t report = outputs.Add(
      "report", theOptions.output.empty() ? "-" : theOptions.output);
  std::optional<std::size_t> csv;
  std::optional<std::size_t> json;
  if (!theOptions.csv.empty()) csv = outputs.Add("CSV table", theOptions.csv);
  if (!theOptions.json.empty()) {
    json = outputs.Add("JSON table", theOptions.json);
  }
  // Comes before the first score file is parsed, so that a refused target does not cost a whole
  // merge.
  outputs.Check(inputs.FilesRead());

  ScoreData::verbosity = theOptions.verbosity;
  LibraryFailureHandler failures;
  RunMerger merger;
  EventTotal events;
  std::size_t skipped = 0;
  {
    Progress progress(inputs.Paths().size());
    for (const std::string& path : inputs.Paths()) {
      ParsedRun run;
      try {
        run = ScoreFileReader::Read(path);
        events.Add(run.nEvents, run.file, run.eventsLine);
      } catch (const InputError& e) {
        if (!theOptions.skipBad) throw;
        // Nothing of the file has reached the library or the event total.
        progress.Note(std::string("scoremerge: warning: ") + e.what() +
                      "; file skipped");
        ++skipped;
        progress.FileDone(0);
        continue;
      }
      for (const std::string& warning : run.warnings) {
        progress.Note("scoremerge: " + warning);
      }
      // Noted now, since the run is moved from on the next line.
      const std::uint64_t bytes = run.bytesRead;
      merger.Add(RunBuilder::Build(std::move(run)));
      // Asked after each file, so a failure stops the merge at the run that brought it up.
      failures.ThrowIfFailed();
      progress.FileDone(bytes);
    }
  }

  if (merger.Empty()) throw NoUsableInput(skipped);
  // Not a summary that --quiet drops: the report lacks these runs.
  if (skipped > 0) {
    // With 2 of 10 files skipped this reads "skipped 2 bad files of 10; the report covers the
    // other 8".
    std::cerr << "scoremerge: skipped " << skipped << " bad file"
              << (skipped == 1 ? "" : "s") << " of " << inputs.Paths().size()
              << "; the report covers the other "
              << inputs.Paths().size() - skipped << std::endl;
  }

  // The checked total replaces the library's sum before Print runs.
  FileData::theNEventsSum = events.Total();
  FileData& merged = merger.Result();
  merged.Print(outputs.Open(report));
  failures.ThrowIfFailed();
  if (csv || json) {
    // One table serves both formats, and is not built when neither is asked for.
    const EntryTable table(merged);
    if (csv) CsvTable::Write(table, outputs.Open(*csv));
    if (json) JsonTable::Write(table, outputs.Open(*json));
  }
  // Reached only when the report and the tables were written without an exception.
  outputs.Commit();

  if (!theOptions.quiet) {
    const std::chrono::duration<double> taken = Clock::now() - start;
    std::cerr << MergeSummary(merged, inputs.Paths().size() - skipped,
                              events.Total())
                     .Line(taken.count())
              << std::endl;
  }
}
