#include "command/CheckCommand.hh"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Errors.hh"
#include "command/CommandFailure.hh"
#include "input/InputError.hh"
#include "input/InputList.hh"
#include "input/ScoreFileReader.hh"
#include "merge/DuplicateRuns.hh"
#include "merge/RunConsistency.hh"

namespace {

struct Verdict {
  bool done = false;
  bool ok = false;
  std::string line;
  std::vector<std::string> warnings;
  std::optional<ParsedRun> run;  // a good file's, without its entries
  std::exception_ptr failure;    // anything but a bad file
};

Verdict CheckFile(const std::string& path) {
  Verdict verdict;
  try {
    ParsedRun run = ScoreFileReader::Read(path);
    verdict.ok = true;
    verdict.line = path + ": ok";
    verdict.warnings = std::move(run.warnings);
    // The checks across runs need the blocks' names and the profile only.
    for (ParsedRun::Block& block : run.blocks) block.entries = {};
    verdict.run.emplace(std::move(run));
  } catch (const InputError& e) {
    verdict.line = e.what();
  } catch (...) {
    verdict.failure = std::current_exception();
  }
  return verdict;
}

}  // namespace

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
  const InputList inputs =
      InputList::Gather(std::move(theOptions.files), theOptions.filesFrom,
                        theOptions.nulSeparated);
  const std::vector<std::string>& paths = inputs.Paths();

  // Workers take the files in turn; this thread prints the verdicts in the
  // order given, each as soon as it and all before it are known.
  std::vector<Verdict> verdicts(paths.size());
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      Verdict verdict = CheckFile(paths[i]);
      verdict.done = true;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        verdicts[i] = std::move(verdict);
      }
      ready.notify_all();
    }
  };
  const std::size_t nWorkers = std::min<std::size_t>(
      std::max(1u, std::thread::hardware_concurrency()), paths.size());
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < nWorkers; ++i) workers.emplace_back(work);

  // The good files are checked together too, in the order given, as a
  // merge of them would be.
  DuplicateRuns duplicates(theOptions.allowDuplicates);
  RunConsistency consistency;
  std::size_t good = 0;
  std::exception_ptr failure;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [&] { return verdicts[i].done; });
    Verdict verdict = std::move(verdicts[i]);
    lock.unlock();
    if (verdict.failure) {
      failure = verdict.failure;
      next = paths.size();
      break;
    }
    if (verdict.run) {
      try {
        duplicates.Check(*verdict.run);
        duplicates.Take(*verdict.run);
        consistency.Add(*verdict.run);
      } catch (const InputError& e) {
        verdict.ok = false;
        verdict.line = e.what();
      }
    }
    for (const std::string& warning : verdict.warnings) {
      std::cerr << "scoremerge: " << warning << '\n';
    }
    std::cout << verdict.line << '\n';
    if (verdict.ok) ++good;
  }
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);

  if (!std::cout.flush()) {
    throw OutputError("standard output", "cannot write the check results");
  }
  if (!theOptions.quiet) {
    std::cerr << "scoremerge: " << good << " of " << paths.size() << " files ok"
              << std::endl;
  }
  consistency.Report(std::cerr, theOptions.strict);
  return good == paths.size() ? ExitStatus::kSuccess : ExitStatus::kBadInput;
}
