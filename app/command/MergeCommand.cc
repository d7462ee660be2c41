#include "command/MergeCommand.hh"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "checks/ConvergenceCheck.hh"
#include "checks/ConvergenceVerdicts.hh"
#include "command/CommandFailure.hh"
#include "command/ConvergenceReport.hh"
#include "command/MergePeers.hh"
#include "command/MergeSummary.hh"
#include "command/PartTranscript.hh"
#include "command/PeerInterruption.hh"
#include "command/Progress.hh"
#include "input/InputError.hh"
#include "input/InputList.hh"
#include "ledger/RunLedger.hh"
#include "merge/LibraryFailureHandler.hh"
#include "merge/RunMerger.hh"
#include "output/OutputSet.hh"
#include "output/ReportText.hh"
#include "read/ReadPipeline.hh"
#include "records/RunBuilder.hh"
#include "state/StatePacket.hh"
#include "state/StateWriter.hh"
#include "system/Diagnostics.hh"
#include "system/Errors.hh"
#include "system/ShownName.hh"
#include "system/UsableCpus.hh"
#include "system/WorkerPool.hh"
#include "tables/CsvTable.hh"
#include "tables/EntryTable.hh"
#include "tables/JsonTable.hh"

namespace {

using Clock = std::chrono::steady_clock;

// Memory a reading thread frees stays in that thread's glibc arena, so
// memory would grow with the number of threads that ever read a file: a
// large buffer is kept mapped (glibc would otherwise raise that threshold
// after the first is freed, and keep later ones in the arena), and the
// threads share a few arenas instead of one each, which freed memory is
// reused from (at -j 15 on 19 MB files, 278-305 MB peak instead of 424 MB
// against 224 MB for -j 1, and no slower).
void KeepLargeBuffersMapped() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_ARENA_MAX, 4);
#endif
}

// With the library's diagnostics (-v), says when the threads asked for
// are more than the CPUs this process may run on: they are started all
// the same, and take turns on them.
void NoteMoreThreadsThanCpus(const WorkerPool& pool) {
  if (ScoreData::verbosity < 1) return;
  const unsigned cpus = UsableCpus::Count();
  if (pool.Size() <= cpus) return;
  G4cout << Diagnostics::Line(
                "-j " + std::to_string(pool.Size()) +
                " is more threads than the " + std::to_string(cpus) +
                (cpus == 1 ? " CPU" : " CPUs") +
                " this process may run on; all are started, and share them")
         << G4endl;
}

}  // namespace

// Members are destroyed in reverse: the records before the failure
// handler, the outputs (and their temporary files) after both.
struct MergeCommand::Work {
  explicit Work(const CommandOptions& options)
      : outputs(options.force, options.verbosity < 2),
        pool(options.jobs),
        merger(&pool, options.plainMerge),
        ledger(RunLedger::Purpose::kMerge, options.allowDuplicates) {
    if (options.checkConvergence) merger.KeepCheckpoints();
  }

  const Clock::time_point start = Clock::now();
  InputList inputs;
  // The report's diagnostics (verbosity 2) go to standard output too; only
  // without them can a report there be held in a buffer of its own.
  OutputSet outputs;
  std::optional<std::size_t> report;
  std::optional<std::size_t> csv;
  std::optional<std::size_t> json;
  std::optional<std::size_t> state;
  LibraryFailureHandler failures;
  // The merge's threads, this one included: every thread it runs.
  WorkerPool pool;
  RunMerger merger;
  RunLedger ledger;
  // The inputs this process reads: all of them, or its part with peers.
  std::vector<std::string> paths;
  // The inputs of the whole merge, which a share of bad files is of.
  std::size_t allInputs = 0;
  // With --check-convergence, once the result is written.
  std::optional<ConvergenceCheck> convergence;
  std::optional<ConvergenceVerdicts> verdicts;
  std::optional<ConvergenceReport> convergenceReport;
  // Spread over several processes: the notes on this part's files, held
  // until the parts are known to agree, and what the part met of the
  // duplicate check.
  std::vector<std::string> notes;
  PartTranscript transcript;
};

// The parts of a merge spread over several processes did not agree with
// one check of every run (a run on one process copies one on another): the
// leader merges every input alone, as one process would.
class MergeCommand::MergeAlone : public std::exception {
 public:
  const char* what() const noexcept override {
    return "the parts do not agree; the leader merges alone";
  }
};

namespace {

// The events of the campaign's median run (the lower of the two middle
// ones for an even count), which runs still needed are counted in.
double MedianRunEvents(const std::vector<MergedRuns::Run>& runs) {
  std::vector<G4long> events;
  for (const MergedRuns::Run& run : runs) events.push_back(run.events);
  if (events.empty()) return 0;
  const auto middle = events.begin() + (events.size() - 1) / 2;
  std::nth_element(events.begin(), middle, events.end());
  return static_cast<double>(*middle);
}

// A merge state admitted, merged on with what the merge keeps beside its
// records: its entries' extras and, where it has them, its checkpoints.
void MergeOn(RunMerger& merger, std::optional<MergedRuns>& state) {
  if (!state) return;
  merger.AddMerged(std::move(state->records), &state->extras,
                   state->hasCheckpoints ? &state->checkpoints : nullptr);
}

}  // namespace

MergeCommand::MergeCommand(CommandOptions options, MergePeers* peers)
    : theOptions(std::move(options)), thePeers(peers) {}

int MergeCommand::Run() {
  bool alone = false;
  const int status = Attempt(alone);
  if (!alone) return status;
  theAlone = true;
  // What the first attempt booked with the library is gone with its merge.
  ScorerData::theNEventsSum.clear();
  bool again = false;
  return thePeers->FromLeader(Leads() ? Attempt(again) : status);
}

int MergeCommand::Attempt(bool& alone) {
  try {
    Merge();
    return ExitStatus::kSuccess;
  } catch (const MergeAlone&) {
    alone = true;
    return ExitStatus::kSuccess;
  } catch (const PeerFailure& failure) {
    return failure.Status();
  } catch (...) {
    return CommandFailure::Report();
  }
}

void MergeCommand::Merge() {
  KeepLargeBuffersMapped();
  Work work(theOptions);
  Stage([&] {
    if (!Leads()) return;
    if (theGathered) {
      work.inputs = std::move(*theGathered);
      theGathered.reset();
    } else {
      GatherInputs(work);
    }
    PrepareOutputs(work);
    work.inputs.RefuseUnreachableList(theOptions.skipBad);
    work.paths = work.inputs.Paths();
    work.allInputs = work.paths.size();
  });
  // A state carries what the checks know of its runs, so that they are
  // checked again with the runs it is merged on with, here or on the
  // process that leads.
  if (!theOptions.stateOut.empty() || Spread()) work.ledger.KeepChecks();
  if (Peers()) {
    thePeers->ShareInputs(work.paths);
    work.allInputs = work.paths.size();
    const auto [first, end] = thePeers->Part(work.paths.size());
    work.paths = std::vector<std::string>(work.paths.begin() + first,
                                          work.paths.begin() + end);
  }
  std::exception_ptr failure;
  try {
    ReadAndMerge(work);
  } catch (const EarlierFailure&) {
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
    // The processes after this one need read no further.
    if (Peers()) thePeers->StopLaterOnes();
  }
  if (Spread()) Reconcile(work, failure != nullptr);
  if (Peers()) {
    thePeers->Agree(failure);
  } else if (failure) {
    std::rethrow_exception(failure);
  }
  if (Peers()) {
    Combine(work);
    work.ledger.CountSkippedInAll(thePeers->SumOnLeader(work.ledger.Skipped()));
  }
  Stage([&] {
    if (!Leads()) return;
    CheckCoverage(work);
    Write(work);
  });
  // Put in place only now, so that a process failing or falling silent
  // before it leaves none.
  if (Peers() && Leads()) work.outputs.Commit();
  if (Leads()) Summarise(work);
}

bool MergeCommand::Leads() const { return !thePeers || thePeers->Leads(); }

MergePeers* MergeCommand::Peers() const {
  return theAlone ? nullptr : thePeers;
}

bool MergeCommand::Spread() const { return Peers() && thePeers->Size() > 1; }

void MergeCommand::Note(Work& work, Progress& progress,
                        const std::string& line) const {
  if (Spread()) {
    work.notes.push_back(line);
  } else {
    progress.Note(line);
  }
}

void MergeCommand::Reconcile(Work& work, bool failed) {
  if (failed) work.transcript.EndFailed();
  // The first part's verdicts are those of one process: its check goes on
  // to the others' runs.
  const std::vector<std::string> parts =
      thePeers->GatherOnLeader(Leads() ? "" : work.transcript.Text());
  int agree = 1;
  if (Leads() && !failed) {
    try {
      agree = PartTranscript::Agree(work.ledger.Duplicates(), parts);
    } catch (const std::exception&) {
      // Whatever cannot be replayed is merged alone, which is exact.
      agree = 0;
    }
  }
  if (!thePeers->FromLeader(agree)) {
    if (Leads()) theGathered = std::move(work.inputs);
    throw MergeAlone();
  }
  // The leader writes every part's notes in input order, as one process
  // would: up to the first part that failed, which one process would not
  // have read past.
  std::string mine(1, failed ? 'F' : 'K');
  for (const std::string& note : work.notes) mine += note + '\n';
  const std::vector<std::string> notes = thePeers->GatherOnLeader(mine);
  for (const std::string& part : notes) {
    std::cerr << part.substr(1);
    if (part[0] == 'F') break;
  }
  std::cerr << std::flush;
}

void MergeCommand::Stage(const std::function<void()>& stage) const {
  if (!Peers()) return stage();
  std::exception_ptr failure;
  try {
    stage();
  } catch (...) {
    failure = std::current_exception();
  }
  thePeers->Agree(failure);
}

void MergeCommand::GatherInputs(Work& work) {
  work.inputs =
      InputList::Gather(std::move(theOptions.files), theOptions.filesFrom,
                        theOptions.nulSeparated, &work.pool);
}

void MergeCommand::PrepareOutputs(Work& work) const {
  // A merge state alone is a step of a longer merge, whose report comes
  // at its end; with -o the report is written too.
  if (theOptions.stateOut.empty() || !theOptions.output.empty()) {
    work.report = work.outputs.Add(
        "report", theOptions.output.empty() ? "-" : theOptions.output);
  }
  if (!theOptions.stateOut.empty()) {
    work.state = work.outputs.Add("merge state", theOptions.stateOut);
  }
  if (!theOptions.csv.empty()) {
    work.csv = work.outputs.Add("CSV table", theOptions.csv);
  }
  if (!theOptions.json.empty()) {
    work.json = work.outputs.Add("JSON table", theOptions.json);
  }
  work.outputs.Check(work.inputs.FilesRead());
  // Only the first process has the job's standard input.
  if (thePeers && thePeers->Size() > 1) {
    const std::vector<std::string>& paths = work.inputs.Paths();
    if (std::find(paths.begin(), paths.end(), "-") != paths.end()) {
      throw UsageError(
          "standard input ('-') cannot be an input of a merge over more "
          "than one process: it reaches the first process only; save it to "
          "a file and give that");
    }
  }
  // The diagnostics of the runs that one process merged cannot be written
  // again where its result is merged on, as for any merge state.
  if (thePeers && thePeers->Size() > 1 && theOptions.verbosity > 0) {
    throw UsageError(
        "-v cannot be used with more than one process: the library "
        "diagnostics of one process's runs cannot be replayed where its "
        "result is merged on");
  }
}

void MergeCommand::ReadAndMerge(Work& work) const {
  ScoreData::verbosity = theOptions.verbosity;
  NoteMoreThreadsThanCpus(work.pool);
  const std::size_t files = work.paths.size();
  {
    Progress progress(files,
                      !theOptions.quiet && !theOptions.noProgress && Leads());
    // Making records writes diagnostics from verbosity 2 on; from 1 on the
    // library runs on this thread alone, exactly as a plain loop calls it.
    ReadPipeline pipeline(work.paths, work.pool,
                          ScoreData::verbosity == 0
                              ? ReadPipeline::Content::kRecords
                              : ReadPipeline::Content::kEntries,
                          !theOptions.skipBad, theOptions.ReadAheadBytes());
    if (!pipeline.Warning().empty()) {
      Note(work, progress, Diagnostics::Line(pipeline.Warning()));
    }
    // A run can take long to read, on the pool or on this thread: it is
    // given up once a process before this one has failed.
    const PeerInterruption interruption(Peers(), pipeline);
    for (std::size_t i = 0; i < files; ++i) {
      if (Peers() && thePeers->EarlierFailed()) throw EarlierFailure();
      try {
        MergeNext(work, pipeline, progress);
      } catch (const ReadPipeline::Abandoned&) {
        throw EarlierFailure();
      }
      if (i + 1 < files) work.merger.Prepare();
    }
  }
}

void MergeCommand::Combine(Work& work) const {
  // In the binary form of a state, made and read on every thread.
  thePeers->Combine(
      [&work] {
        std::string bytes;
        WithState(work, [&](const StateContent& state) {
          bytes = StatePacket::Write(state, &work.pool);
        });
        return bytes;
      },
      [&work](const std::string& bytes) {
        const std::string part = "the merged part of a later process";
        std::optional<MergedRuns> state = work.ledger.AdmitRead(
            part, StatePacket::Read(part, bytes, &work.pool));
        MergeOn(work.merger, state);
      },
      &work.pool);
}

void MergeCommand::CheckCoverage(Work& work) const {
  const std::size_t files = work.inputs.Paths().size();
  const std::size_t skipped = work.ledger.Skipped();
  // Spread over processes, each checked its own part; this is the whole.
  if (Peers()) theOptions.maxSkipped.Check(skipped, files);
  if (work.merger.Empty()) throw NoUsableInput(skipped);
  // Under --strict, runs that do not fit together leave no report to
  // cover anything: what was skipped is said, then why nothing is written.
  std::ostringstream findings;
  bool fits = true;
  try {
    work.ledger.Consistency().Report(findings, theOptions.strict, &work.pool);
  } catch (const InconsistentRuns&) {
    fits = false;
  }
  // Not a summary that --quiet drops: the report lacks these runs.
  if (skipped > 0) {
    std::string line = "skipped " + std::to_string(skipped) + " bad file" +
                       (skipped == 1 ? "" : "s") + " of " +
                       std::to_string(files);
    if (fits) {
      // A merge state alone is written where no report is.
      line += std::string(work.report ? "; the report" : "; the merge state") +
              " covers the other " + std::to_string(files - skipped);
      line += MergeSummary::RunsUnlikeFiles(files - skipped,
                                            work.ledger.Runs().size());
    }
    Diagnostics::Write(std::cerr, line);
  }
  std::cerr << findings.str() << std::flush;
  if (!fits) throw InconsistentRuns();
}

void MergeCommand::MergeNext(Work& work, ReadPipeline& pipeline,
                             Progress& progress) const {
  LoadedRun loaded;
  bool read = false;
  // The run as a later process's runs are checked against, where the merge
  // is spread: its summary, copied before the ledger takes it.
  std::optional<RunSummary> part;
  try {
    loaded = pipeline.Next();
    read = true;
    if (loaded.run.mergeState) {
      const std::size_t before = work.ledger.Runs().size();
      MergeState(work, loaded.run.file, loaded.state);
      if (Spread() && !Leads()) {
        // What the checks keep of its runs, kept since the merge is
        // spread.
        std::vector<const RunSummary*> summaries;
        const std::vector<CheckedRuns::Run>& checked =
            work.ledger.Checks()->Runs();
        for (std::size_t r = before; r < checked.size(); ++r) {
          summaries.push_back(checked[r].summary ? &*checked[r].summary
                                                 : nullptr);
        }
        work.transcript.AddState(
            loaded.run.file,
            {work.ledger.Runs().begin() + before, work.ledger.Runs().end()},
            summaries, "");
      }
      progress.FileDone(loaded.run.bytesRead);
      return;
    }
    if (Spread() && !Leads()) {
      part = loaded.prepared ? loaded.prepared->summary
                             : RunSummary::Of(loaded.run);
    }
    work.ledger.Admit(loaded.run, std::move(loaded.prepared));
    if (part) work.transcript.AddRun(*part, "");
  } catch (const InputError& e) {
    // A file read and refused: for the other parts' runs to be checked
    // against.
    if (read && Spread() && !Leads()) {
      if (loaded.run.mergeState) {
        work.transcript.AddState(loaded.run.file, {}, {}, e.what());
      } else {
        work.transcript.AddRun(part ? *part : RunSummary::Of(loaded.run),
                               e.what());
      }
    }
    if (!theOptions.skipBad) throw;
    // Nothing of the file has reached the library or the event total.
    work.ledger.Skip(e);
    Note(work, progress,
         Diagnostics::Line(std::string("warning: ") + e.what() +
                           "; file skipped"));
    // Of all the inputs, where this process reads a part of them: the
    // files it skipped are bad files of the whole merge.
    theOptions.maxSkipped.Check(work.ledger.Skipped(), work.allInputs);
    progress.FileDone(0);
    return;
  }
  ParsedRun& run = loaded.run;
  for (const std::string& warning : run.warnings) {
    Note(work, progress, Diagnostics::Line(warning));
  }
  const std::uint64_t bytes = run.bytesRead;
  try {
    RunRecords records;
    if (loaded.records) {
      // Built while read, all but the events, which are booked here.
      records = std::move(*loaded.records);
      RunBuilder::BookEvents(records, run.nEvents);
    } else {
      records = RunBuilder::Build(run);
    }
    pipeline.Dispose(work.merger.Add(std::move(records)));
  } catch (const std::bad_alloc&) {
    throw ResourceError(ShownName(run.file),
                        "out of memory while merging the run");
  }
  work.failures.ThrowIfFailed();
  progress.FileDone(bytes);
}

void MergeCommand::MergeState(Work& work, const std::string& file,
                              std::optional<MergedRuns>& read) {
  std::optional<MergedRuns> state =
      work.ledger.AdmitState(file, [&read] { return std::move(*read); });
  MergeOn(work.merger, state);
}

void MergeCommand::Write(Work& work) const {
  work.ledger.BookEventTotal();
  FileData& merged = work.merger.Result();
  if (theOptions.checkConvergence) {
    work.convergence.emplace(theOptions.convergeBelow, theOptions.targetError,
                             MedianRunEvents(work.ledger.Runs()));
    // Each entry judged once, for the summary, the table on standard
    // error and every table written.
    work.verdicts.emplace(merged, *work.merger.Checkpoints(), *work.convergence,
                          &work.pool);
    work.convergenceReport.emplace(merged, *work.verdicts, &work.pool);
  }
  if (work.state) WriteState(work, work.outputs.Open(*work.state));
  if (work.report) {
    ReportText::Write(merged, work.outputs.Open(*work.report), work.pool);
    work.failures.ThrowIfFailed();
  }
  if (work.csv || work.json) {
    EntryTable table(merged, work.merger.Extras(), &work.ledger.Events());
    if (work.verdicts) {
      table.Converge(*work.verdicts, *work.merger.Checkpoints());
    }
    if (work.csv) {
      CsvTable::Write(table, work.outputs.Open(*work.csv), &work.pool);
    }
    if (work.json) {
      JsonTable::Write(table, work.ledger.Runs(), work.ledger.Sources(),
                       work.outputs.Open(*work.json), &work.pool);
    }
  }
  // With peers, once every process has agreed that none failed.
  if (!Peers()) work.outputs.Commit();
}

void MergeCommand::WithState(
    Work& work, const std::function<void(const StateContent&)>& use) {
  const FileData none;
  const EventTotal& events = work.ledger.Events();
  const std::map<G4String, G4long> exact =
      events.OfScorers(ScorerData::theNEventsSum);
  use({work.merger.Empty() ? none : work.merger.Result(),
       ScorerData::theNEventsSum, exact, events.Total(), work.ledger.Runs(),
       work.ledger.Sources().SkippedFiles(), work.merger.Extras(),
       work.merger.Checkpoints(), work.ledger.Checks()});
}

void MergeCommand::WriteState(Work& work, std::ostream& out) {
  WithState(work, [&](const StateContent& state) {
    StateWriter::Write(state, out, &work.pool);
  });
}

void MergeCommand::Summarise(const Work& work) const {
  const std::optional<ConvergenceReport>& convergence = work.convergenceReport;
  if (convergence) convergence->Write(std::cerr);
  if (theOptions.quiet) return;
  const std::chrono::duration<double> taken = Clock::now() - work.start;
  const RunLedger& ledger = work.ledger;
  MergeSummary summary(work.merger.Records().File(),
                       work.inputs.Paths().size() - ledger.Skipped(),
                       ledger.Runs().size(), ledger.Events().Total());
  summary.theNIdenticalEmpty = ledger.Duplicates().IdenticalEmpty();
  summary.theNIdenticalByChance = ledger.Duplicates().IdenticalByChance();
  summary.theNDuplicates = ledger.Duplicates().Allowed();
  if (convergence) summary.theConvergence = convergence->Summary();
  std::cerr << summary.Line(taken.count()) << std::endl;
}
