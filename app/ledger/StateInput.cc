#include "ledger/StateInput.hh"

#include <utility>

#include "ScoreData.hh"
#include "ScorerData.hh"
#include "input/InputError.hh"
#include "input/InputFile.hh"
#include "state/StateReader.hh"
#include "state/StateSignature.hh"

namespace StateInput {

void CheckVerbosity(const std::string& file) {
  if (ScoreData::verbosity < 1) return;
  throw InputError(
      file, 0,
      "a merge state cannot be merged with -v " +
          std::to_string(ScoreData::verbosity) +
          ": the library diagnostics of its runs were written when it was "
          "made and cannot be replayed; merge it without -v");
}

void CheckVerbosity(const std::vector<std::string>& paths) {
  if (ScoreData::verbosity < 1) return;
  for (const std::string& path : paths) {
    if (path == "-") continue;  // cannot be read twice
    bool state = false;
    try {
      InputFile file(path);
      state = StateSignature::Marks(file.Peek(StateSignature::kTag.size() + 1));
    } catch (const std::exception&) {
      continue;
    }
    if (state) CheckVerbosity(path);
  }
}

void Merge(const std::string& file, const std::string& text, RunMerger& merger,
           EventTotal& events, DuplicateRuns& duplicates,
           std::vector<MergedRuns::Run>& runs) {
  CheckVerbosity(file);
  MergedRuns state = StateReader::Read(file, text);
  // A process that had no runs to merge hands on a state of none.
  if (state.runs.empty()) return;
  duplicates.CheckAndTake(file, state.runs);
  events.AddMerged(state.events, file);
  for (const auto& [name, total] : state.eventTotals) {
    ScorerData::theNEventsSum[name] += total;
  }
  merger.AddMerged(std::move(state.records), &state.extras);
  runs.insert(runs.end(), state.runs.begin(), state.runs.end());
}

}  // namespace StateInput
