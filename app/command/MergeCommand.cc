#include "command/MergeCommand.hh"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

#include "Errors.hh"
#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "command/CommandFailure.hh"
#include "command/MergeSummary.hh"
#include "command/Progress.hh"
#include "input/EventTotal.hh"
#include "input/InputError.hh"
#include "input/InputList.hh"
#include "merge/LibraryFailureHandler.hh"
#include "merge/ReadPipeline.hh"
#include "merge/RunBuilder.hh"
#include "merge/RunMerger.hh"
#include "output/OutputSet.hh"
#include "tables/CsvTable.hh"
#include "tables/EntryTable.hh"
#include "tables/JsonTable.hh"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

MergeCommand::MergeCommand(CommandOptions options)
    : theOptions(std::move(options)) {}

int MergeCommand::Run() {
  try {
    Merge();
    return ExitStatus::kSuccess;
  } catch (...) {
    return CommandFailure::Report();
  }
}

void MergeCommand::Merge() {
#if defined(__GLIBC__)
  // A file's text is one large buffer, made on a reading thread and freed
  // soon after. glibc maps such buffers from the system until the first is
  // freed, then raises that threshold and keeps later ones in the reading
  // thread's arena, where freed memory stays: memory would grow with the
  // number of threads that ever read a file. A fixed threshold keeps them
  // mapped, and freeing one gives it back.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  const Clock::time_point start = Clock::now();
  const InputList inputs =
      InputList::Gather(std::move(theOptions.files), theOptions.filesFrom);
  // The report's diagnostics (verbosity 2) go to standard output too; only
  // without them can a report there be held in a buffer of its own.
  OutputSet outputs(theOptions.force, theOptions.verbosity < 2);
  const std::size_t report = outputs.Add(
      "report", theOptions.output.empty() ? "-" : theOptions.output);
  std::optional<std::size_t> csv;
  std::optional<std::size_t> json;
  if (!theOptions.csv.empty()) csv = outputs.Add("CSV table", theOptions.csv);
  if (!theOptions.json.empty()) {
    json = outputs.Add("JSON table", theOptions.json);
  }
  outputs.Check(inputs.FilesRead());

  ScoreData::verbosity = theOptions.verbosity;
  ScorerData::theNestedLoopMerge = theOptions.nestedLoop;
  LibraryFailureHandler failures;
  RunMerger merger;
  EventTotal events;
  std::size_t skipped = 0;
  {
    Progress progress(inputs.Paths().size());
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned jobs =
        theOptions.jobs > 0 ? theOptions.jobs : (cores > 0 ? cores : 1);
    // Making records writes diagnostics from verbosity 2 on; from 1 on the
    // library runs on this thread alone, exactly as a plain loop calls it.
    ReadPipeline pipeline(inputs.Paths(), jobs, ScoreData::verbosity == 0);
    for (std::size_t i = 0; i < inputs.Paths().size(); ++i) {
      LoadedRun loaded;
      try {
        loaded = pipeline.Next();
        events.Add(loaded.run.nEvents, loaded.run.file, loaded.run.eventsLine);
      } catch (const InputError& e) {
        if (!theOptions.skipBad) throw;
        // Nothing of the file has reached the library or the event total.
        progress.Note(std::string("scoremerge: warning: ") + e.what() +
                      "; file skipped");
        ++skipped;
        progress.FileDone(0);
        continue;
      }
      ParsedRun& run = loaded.run;
      for (const std::string& warning : run.warnings) {
        progress.Note("scoremerge: " + warning);
      }
      const std::uint64_t bytes = run.bytesRead;
      RunRecords records;
      if (loaded.records) {
        // Built while read, all but the events, which are booked here.
        records = std::move(*loaded.records);
        RunBuilder::BookEvents(records, run.nEvents);
      } else {
        records = RunBuilder::Build(std::move(run));
      }
      pipeline.Dispose(merger.Add(std::move(records)));
      failures.ThrowIfFailed();
      progress.FileDone(bytes);
    }
  }

  if (merger.Empty()) throw NoUsableInput(skipped);
  // Not a summary that --quiet drops: the report lacks these runs.
  if (skipped > 0) {
    std::cerr << "scoremerge: skipped " << skipped << " bad file"
              << (skipped == 1 ? "" : "s") << " of " << inputs.Paths().size()
              << "; the report covers the other "
              << inputs.Paths().size() - skipped << std::endl;
  }

  FileData::theNEventsSum = events.Total();
  FileData& merged = merger.Result();
  merged.Print(outputs.Open(report));
  failures.ThrowIfFailed();
  if (csv || json) {
    const EntryTable table(merged);
    if (csv) CsvTable::Write(table, outputs.Open(*csv));
    if (json) JsonTable::Write(table, outputs.Open(*json));
  }
  outputs.Commit();

  if (!theOptions.quiet) {
    const std::chrono::duration<double> taken = Clock::now() - start;
    std::cerr << MergeSummary(merged, inputs.Paths().size() - skipped,
                              events.Total())
                     .Line(taken.count())
              << std::endl;
  }
}
