#include "command/CheckCommand.hh"

#include <cerrno>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "command/CommandFailure.hh"
#include "input/InputError.hh"
#include "input/InputList.hh"
#include "ledger/RunLedger.hh"
#include "read/ReadPipeline.hh"
#include "system/Diagnostics.hh"
#include "system/ErrnoText.hh"
#include "system/Errors.hh"
#include "system/ShownName.hh"
#include "system/WorkerPool.hh"

CheckCommand::CheckCommand(CommandOptions options)
    : theOptions(std::move(options)) {}

int CheckCommand::Run() {
  try {
    return Check();
  } catch (...) {
    return CommandFailure::Report();
  }
}

int CheckCommand::Check() {
  if (!theOptions.output.empty() || !theOptions.csv.empty() ||
      !theOptions.json.empty()) {
    throw UsageError(
        "--check writes no report or tables; drop -o, --csv "
        "and --json");
  }
  if (!theOptions.stateOut.empty()) {
    throw UsageError("--check writes no merge state; drop --state-out");
  }
  if (theOptions.checkConvergence) {
    throw UsageError(
        "--check merges nothing, so there is no result to check for "
        "convergence; drop --check-convergence");
  }
  if (theOptions.verbosity > 0) {
    // Nothing reaches the library, which writes the diagnostics.
    throw UsageError(
        "--check merges nothing, so there are no library diagnostics to "
        "write; drop -v");
  }
  const InputList inputs =
      InputList::Gather(std::move(theOptions.files), theOptions.filesFrom,
                        theOptions.nulSeparated);
  // A file that cannot be opened fails the check whatever the others are.
  inputs.RefuseUnreachableList(false);
  const std::vector<std::string>& paths = inputs.Paths();

  // The files are read as a merge reads them, -j threads in all; this
  // thread prints the verdicts in the order given, each as soon as it and
  // all before it are known. The good files are checked together too, in
  // the order given, as a merge of them would be.
  WorkerPool pool(theOptions.jobs);
  ReadPipeline pipeline(paths, pool, ReadPipeline::Content::kNothing, false,
                        theOptions.ReadAheadBytes());
  if (!pipeline.Warning().empty()) {
    Diagnostics::Write(std::cerr, pipeline.Warning());
  }
  RunLedger ledger(RunLedger::Purpose::kCheck, theOptions.allowDuplicates);
  std::size_t good = 0;
  int writeError = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    LoadedRun loaded;
    std::string verdict = ShownName(paths[i]) + ": ok";
    bool ok = true;
    try {
      loaded = pipeline.Next();
      if (loaded.run.mergeState) {
        // Read as it was loaded, which checks its checksum and every line;
        // its runs are checked against the others by content.
        ledger.AdmitState(paths[i],
                          [&loaded] { return std::move(*loaded.state); });
      } else {
        ledger.Admit(loaded.run, std::move(loaded.prepared));
      }
    } catch (const InputError& e) {
      ok = false;
      verdict = e.what();
    }
    for (const std::string& warning : loaded.run.warnings) {
      Diagnostics::Write(std::cerr, warning);
    }
    // The reason of the first write that fails, before other calls reuse
    // errno.
    errno = 0;
    std::cout << verdict << '\n';
    if (!std::cout && writeError == 0) writeError = errno != 0 ? errno : EIO;
    if (ok) ++good;
  }

  errno = 0;
  if (!std::cout.flush()) {
    if (writeError == 0) writeError = errno != 0 ? errno : EIO;
    throw OutputError("standard output", "cannot write the check results: " +
                                             ErrnoText(writeError));
  }
  // The count sums up all that was said about the files, the runs that do
  // not fit together included; under --strict, such runs end the check as
  // they end a merge, with the line that says so last.
  const auto count = [&] {
    if (theOptions.quiet) return;
    Diagnostics::Write(std::cerr, std::to_string(good) + " of " +
                                      std::to_string(paths.size()) +
                                      " files ok");
  };
  try {
    ledger.Consistency().Report(std::cerr, theOptions.strict, &pool);
  } catch (const InconsistentRuns&) {
    count();
    throw;
  }
  count();
  return good == paths.size() ? ExitStatus::kSuccess : ExitStatus::kBadInput;
}
