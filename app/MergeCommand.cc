#include "MergeCommand.hh"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include "AtomicOutput.hh"
#include "EventTotal.hh"
#include "FdStreamBuf.hh"
#include "FileData.hh"
#include "InputError.hh"
#include "InputList.hh"
#include "LibraryFailureHandler.hh"
#include "OutputError.hh"
#include "Progress.hh"
#include "RunBuilder.hh"
#include "RunLoader.hh"
#include "RunMerger.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "UsageError.hh"

namespace {

int Complain(const std::string& message, int status) {
  std::cerr << "scoremerge: " << message << std::endl;
  return status;
}

}  // namespace

MergeCommand::MergeCommand(CommandOptions options)
    : theOptions(std::move(options)) {}

int MergeCommand::Run() {
  try {
    Merge();
    return kSuccess;
  } catch (const UsageError& e) {
    return Complain(e.what(), kUsageOrOutputError);
  } catch (const OutputError& e) {
    return Complain(e.what(), kUsageOrOutputError);
  } catch (const InputError& e) {
    return Complain(e.what(), kBadInput);
  } catch (const std::bad_alloc&) {
    return Complain("out of memory; no report written", kInternalError);
  } catch (const std::exception& e) {
    return Complain(
        std::string("internal error: ") + e.what() + "; no report written",
        kInternalError);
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
  const InputList inputs =
      InputList::Gather(std::move(theOptions.files), theOptions.filesFrom);
  std::unique_ptr<AtomicOutput> output;
  // Reopening /dev/stdout would not append where standard output stands,
  // so it is written as standard output itself.
  const std::string& target = theOptions.output;
  if (!target.empty() && target != "-" && target != "/dev/stdout") {
    output =
        std::make_unique<AtomicOutput>(theOptions.output, theOptions.force);
    output->Check(inputs.FilesRead());
  }

  ScoreData::verbosity = theOptions.verbosity;
  ScorerData::theNestedLoopMerge = theOptions.nestedLoop;
  const LibraryFailureHandler failures;
  RunMerger merger;
  EventTotal events;
  {
    Progress progress(inputs.Paths().size());
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned jobs =
        theOptions.jobs > 0 ? theOptions.jobs : (cores > 0 ? cores : 1);
    // Making records writes diagnostics from verbosity 2 on; from 1 on the
    // library runs on this thread alone, exactly as a plain loop calls it.
    RunLoader loader(inputs.Paths(), jobs, ScoreData::verbosity == 0);
    for (std::size_t i = 0; i < inputs.Paths().size(); ++i) {
      LoadedRun loaded = loader.Next();
      ParsedRun& run = loaded.run;
      for (const std::string& warning : run.warnings) {
        progress.Note("scoremerge: " + warning);
      }
      events.Add(run.nEvents, run.file, run.eventsLine);
      const std::uint64_t bytes = run.bytesRead;
      RunRecords records;
      if (loaded.records) {
        records = std::move(*loaded.records);
        RunBuilder::BookEvents(records, run.nEvents);
      } else {
        records = RunBuilder::Build(std::move(run));
      }
      loader.Dispose(merger.Add(std::move(records)));
      failures.ThrowIfFailed();
      progress.FileDone(bytes);
    }
  }

  FileData::theNEventsSum = events.Total();
  if (output) {
    merger.Result().Print(output->Open());
    failures.ThrowIfFailed();
    output->Commit();
  } else if (ScoreData::verbosity >= 2) {
    // The report's diagnostics go to standard output too: both through
    // std::cout keeps them in the order they are written.
    merger.Result().Print(std::cout);
    failures.ThrowIfFailed();
    if (!std::cout.flush()) {
      throw OutputError("standard output", "cannot write the report");
    }
  } else {
    FdStreamBuf buffer(STDOUT_FILENO);
    std::ostream out(&buffer);
    merger.Result().Print(out);
    failures.ThrowIfFailed();
    if (!buffer.Flush()) {
      throw OutputError("standard output", "cannot write the report");
    }
  }
}
