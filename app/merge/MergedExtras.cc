#include "merge/MergedExtras.hh"

#include <utility>

#include "EntryTargets.hh"
#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"

namespace {

EntryExtras OfRun(const ScorerData& scorer, const ScoreData& entry) {
  return EntryExtras::OfRun(scorer.GetNEvents(), entry.GetScoreError());
}

}  // namespace

std::vector<EntryExtras>& MergedExtras::Start(const ScorerData& scorer,
                                              std::size_t entries) {
  std::vector<EntryExtras>& extras = theExtras[&scorer];
  extras.reserve(scorer.theScoreDataList.size());
  for (std::size_t i = 0; i < entries; ++i) {
    extras.push_back(OfRun(scorer, *scorer.theScoreDataList[i]));
  }
  return extras;
}

void MergedExtras::AddNewScorers(const FileData& result) {
  for (const ScorerData* scorer : result.theScorerDataList) {
    if (theExtras.count(scorer) == 0 && theUnknown.count(scorer) == 0) {
      Start(*scorer, scorer->theScoreDataList.size());
    }
  }
}

void MergedExtras::AddMerge(const ScorerData& into, const ScorerData& from,
                            const EntryTargets& targets) {
  if (theUnknown.count(&into) != 0) return;
  const auto found = theExtras.find(&into);
  // A scorer the result took over whole from this very run, merged into
  // by a second block of the same names: its entries before this merge
  // are its run's own.
  std::vector<EntryExtras>& extras =
      found != theExtras.end()
          ? found->second
          : Start(into, into.theScoreDataList.size() - targets.Adopted());
  extras.resize(into.theScoreDataList.size());
  for (std::size_t i = 0; i < targets.Size(); ++i) {
    extras[targets.Position(i)].Add(OfRun(from, *from.theScoreDataList[i]));
  }
}

void MergedExtras::Set(const ScorerData& scorer,
                       std::vector<EntryExtras> extras) {
  theUnknown.erase(&scorer);
  theExtras[&scorer] = std::move(extras);
}

void MergedExtras::MakeUnknown(const ScorerData& scorer) {
  theExtras.erase(&scorer);
  theUnknown.insert(&scorer);
}

void MergedExtras::TakeScorer(const ScorerData& scorer,
                              const MergedExtras* from) {
  const auto found =
      from != nullptr ? from->theExtras.find(&scorer) : theExtras.end();
  if (from != nullptr && found != from->theExtras.end()) {
    Set(scorer, found->second);
  } else {
    MakeUnknown(scorer);
  }
}

void MergedExtras::AddEntry(const ScorerData& into, std::size_t position,
                            const ScorerData& from, std::size_t fromPosition,
                            const MergedExtras* extras) {
  if (theUnknown.count(&into) != 0) return;
  const EntryExtras* theirs =
      extras != nullptr ? extras->Find(from, fromPosition) : nullptr;
  const auto mine = theExtras.find(&into);
  if (theirs == nullptr || mine == theExtras.end()) {
    MakeUnknown(into);
    return;
  }
  if (mine->second.size() <= position) mine->second.resize(position + 1);
  mine->second[position].Add(*theirs);
}

const EntryExtras* MergedExtras::Find(const ScorerData& scorer,
                                      std::size_t position) const {
  const auto found = theExtras.find(&scorer);
  if (found == theExtras.end() || position >= found->second.size()) {
    return nullptr;
  }
  return &found->second[position];
}
