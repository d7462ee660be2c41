#include "MergeCommand.hh"

#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "AtomicOutput.hh"
#include "EventTotal.hh"
#include "FileData.hh"
#include "InputError.hh"
#include "InputList.hh"
#include "LibraryFailureHandler.hh"
#include "OutputError.hh"
#include "Progress.hh"
#include "RunBuilder.hh"
#include "RunMerger.hh"
#include "ScoreData.hh"
#include "ScoreFileReader.hh"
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
  LibraryFailureHandler failures;
  RunMerger merger;
  EventTotal events;
  {
    Progress progress(inputs.Paths().size());
    for (const std::string& path : inputs.Paths()) {
      ParsedRun run = ScoreFileReader::Read(path);
      for (const std::string& warning : run.warnings) {
        progress.Note("scoremerge: " + warning);
      }
      events.Add(run.nEvents, run.file, run.eventsLine);
      const std::uint64_t bytes = run.bytesRead;
      merger.Add(RunBuilder::Build(std::move(run)));
      failures.ThrowIfFailed();
      progress.FileDone(bytes);
    }
  }

  FileData::theNEventsSum = events.Total();
  if (output) {
    merger.Result().Print(output->Open());
    failures.ThrowIfFailed();
    output->Commit();
  } else {
    merger.Result().Print(std::cout);
    failures.ThrowIfFailed();
    if (!std::cout.flush()) {
      throw OutputError("standard output", "cannot write the report");
    }
  }
}
