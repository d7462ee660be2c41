#include "merge/MergedCheckpoints.hh"

#include "EntryTargets.hh"
#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"

void MergedCheckpoints::AddRunEntry(ScorerCheckpoints& to, std::size_t position,
                                    double events, const ScoreData& entry) {
  const bool scoredNothing =
      !entry.theIsSumAll && entry.theNFiles == 1 && entry.GetScore() == 0;
  const double total = events * static_cast<double>(entry.GetScore());
  const double error =
      scoredNothing ? 0 : events * static_cast<double>(entry.GetScoreError());
  to.Add(position, total, error * error);
}

void MergedCheckpoints::AddNewScorers(const FileData& result) {
  for (const ScorerData* scorer : result.theScorerDataList) {
    if (theUnknown.count(scorer) != 0) continue;
    const auto [found, isNew] = theScorers.try_emplace(scorer);
    if (!isNew) continue;
    ScorerCheckpoints& checkpoints = found->second;
    const std::vector<ScoreData*>& entries = scorer->theScoreDataList;
    const double events = scorer->GetNEvents();
    checkpoints.Grow(entries.size());
    checkpoints.StartRun(events);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      AddRunEntry(checkpoints, i, events, *entries[i]);
    }
  }
}

void MergedCheckpoints::AddMerge(const ScorerData& into, const ScorerData& from,
                                 const EntryTargets& targets) {
  if (theUnknown.count(&into) != 0) return;
  const auto found = theScorers.find(&into);
  // A scorer the result took over whole from this very run, merged into
  // by a second block of the same names: that block is more of its run.
  const bool sameRun = found == theScorers.end();
  ScorerCheckpoints& checkpoints = sameRun ? theScorers[&into] : found->second;
  const double events = from.GetNEvents();
  if (sameRun) {
    const std::size_t before = into.theScoreDataList.size() - targets.Adopted();
    checkpoints.Grow(before);
    checkpoints.StartRun(events);
    for (std::size_t i = 0; i < before; ++i) {
      AddRunEntry(checkpoints, i, events, *into.theScoreDataList[i]);
    }
  } else {
    checkpoints.StartRun(events);
  }
  checkpoints.Grow(into.theScoreDataList.size());
  const std::vector<ScoreData*>& entries = from.theScoreDataList;
  for (std::size_t i = 0; i < targets.Size(); ++i) {
    AddRunEntry(checkpoints, targets.Position(i), events, *entries[i]);
  }
}

void MergedCheckpoints::MakeUnknown(const ScorerData& scorer) {
  theScorers.erase(&scorer);
  theUnknown.insert(&scorer);
}

const ScorerCheckpoints* MergedCheckpoints::Of(const ScorerData& scorer) const {
  const auto found = theScorers.find(&scorer);
  return found == theScorers.end() ? nullptr : &found->second;
}
