#include "ledger/RunLedger.hh"

#include <iterator>
#include <utility>

#include "FileData.hh"
#include "ScorerData.hh"
#include "input/InputError.hh"
#include "ledger/StateVerbosity.hh"
#include "state/StateReader.hh"
#include "system/ChecksBuilt.hh"

RunLedger::RunLedger(Purpose purpose, bool allowDuplicates)
    : thePurpose(purpose), theDuplicates(allowDuplicates) {}

void RunLedger::Admit(const ParsedRun& run) {
  Admit(run, PreparedRun::Of(run));
}

void RunLedger::Admit(const ParsedRun& run,
                      std::optional<PreparedRun> prepared) {
  if (!kChecksBuilt) {
    Book(run);
    // A state written knows nothing of the run for the checks.
    if (theChecked) theChecked->AddUnknown();
    return;
  }
  if (!prepared) prepared = PreparedRun::Of(run);
  RunSummary& summary = prepared->summary;
  theDuplicates.Prefetch(summary, prepared->known);
  DuplicateRuns::Seen seen =
      theDuplicates.Check(summary, std::move(prepared->known));
  Book(run);
  const std::optional<std::string> copyOf =
      theDuplicates.Take(summary, std::move(seen));
  RunConsistency::RunBins& bins = theBins;
  RunConsistency::BinsOf(run.profile, bins);
  theConsistency.Add(summary, bins, &theDuplicates.Taken());
  if (copyOf) theConsistency.AddLikelyCopy(*copyOf);
  if (theChecked) theChecked->Add(std::move(summary), bins);
}

void RunLedger::Book(const ParsedRun& run) {
  if (!Merges()) return;
  theEvents.Add(run.eventCount, run.file, run.eventsLine);
  theEvents.Book(run);
  theRuns.push_back(
      {run.file, run.contentHash, run.profile.ScoredNothing(), run.eventCount});
}

std::optional<MergedRuns> RunLedger::AdmitState(
    const std::string& file, const std::function<MergedRuns()>& read) {
  if (Merges()) StateVerbosity::Check(file);
  return AdmitRead(file, read());
}

std::optional<MergedRuns> RunLedger::AdmitState(const std::string& file,
                                                const std::string& text) {
  return AdmitState(file, [&] { return StateReader::Read(file, text); });
}

std::optional<MergedRuns> RunLedger::AdmitRead(const std::string& file,
                                               MergedRuns state) {
  if (state.runs.empty()) {
    // A process that had no runs to merge may still have skipped files.
    if (Merges()) TakeSkipped(state);
    return std::nullopt;
  }
  CheckStateRuns(file, state);
  if (!Merges()) return state;
  if (theChecked) theChecked->Append(*state.checks);
  TakeSkipped(state);
  theEvents.AddMerged(state.events, file,
                      state.exactTotalsKnown ? &state.exactTotals : nullptr);
  for (const auto& [name, total] : state.eventTotals) {
    ScorerData::theNEventsSum[name] += total;
  }
  theRuns.insert(theRuns.end(), std::make_move_iterator(state.runs.begin()),
                 std::make_move_iterator(state.runs.end()));
  state.runs.clear();
  return state;
}

void RunLedger::CheckStateRuns(const std::string& file,
                               const MergedRuns& state) {
  const std::vector<CheckedRuns::Run>& checked = state.checks->Runs();
  std::vector<const RunSummary*> summaries;
  for (const CheckedRuns::Run& run : checked) {
    summaries.push_back(run.summary ? &*run.summary : nullptr);
  }
  theDuplicates.CheckState(file, state.runs, summaries);
  // Each run as the checks would have taken it here, in its order.
  std::size_t unchecked = 0;
  std::vector<std::vector<CheckedRuns::Range>> lists;
  for (std::size_t r = 0; r < state.runs.size(); ++r) {
    const RunSummary* summary = r < summaries.size() ? summaries[r] : nullptr;
    const std::optional<std::string> copyOf =
        theDuplicates.TakeFromState(file, state.runs[r], summary);
    if (summary == nullptr) {
      ++unchecked;
      continue;
    }
    theConsistency.Add(*summary, state.checks->BinsOf(checked[r], lists));
    if (copyOf) theConsistency.AddLikelyCopy(*copyOf);
  }
  if (unchecked > 0) theConsistency.AddUnchecked(file, unchecked);
}

void RunLedger::TakeSkipped(MergedRuns& state) {
  for (Provenance::Skipped& skipped : state.skipped) {
    theProvenance.AddSkipped(std::move(skipped));
  }
  state.skipped.clear();
}

void RunLedger::Skip(const InputError& error) {
  theProvenance.AddSkipped(error);
  ++theSkipped;
}

void RunLedger::BookEventTotal() const {
  FileData::theNEventsSum = theEvents.Total();
}
