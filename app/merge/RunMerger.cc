#include "merge/RunMerger.hh"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "EntryTargets.hh"
#include "IndexKey.hh"

namespace {

struct KeyHash {
  std::size_t operator()(const IndexKey& key) const {
    return static_cast<std::size_t>(key.Hash());
  }
};

void AddSums(ScoreData& into, const ScoreData& other) {
  into.theScoreTot += other.theScoreTot;
  into.theScore += other.theScore;
  into.theScoreSq += other.theScoreSq;
  into.theScoreDivideError += other.theScoreDivideError;
  into.theInvErrorExp2 += other.theInvErrorExp2;
  into.theNFiles += other.theNFiles;
}

}  // namespace

RunRecords RunMerger::Add(RunRecords&& run) {
  if (!theResult) {
    theResult.emplace(std::move(run));
    theExtras.AddNewScorers(theResult->File(), thePool);
    return RunRecords();
  }
  FileData& result = theResult->File();
  const std::size_t oldScorers = result.theScorerDataList.size();
  std::vector<std::size_t> oldEntries;
  oldEntries.reserve(oldScorers);
  for (const ScorerData* scorer : result.theScorerDataList) {
    oldEntries.push_back(scorer->theScoreDataList.size());
  }

  theMerge.Merge(result, run.File(),
                 [this](const ScorerData& into, const ScorerData& from,
                        const EntryTargets& targets) {
                   theExtras.AddMerge(into, from, targets, thePool);
                 });
  theExtras.AddNewScorers(result, thePool);

  // What the merge made the result list is its own from now on: scorers
  // taken over whole move over, and adopted entries are copied into the
  // result's storage with the lists pointed at the copies, so that the run
  // can be freed whole. Nothing else holds an entry's address: the
  // library's index over a scorer's entries keeps their texts.
  std::unordered_map<const ScoreData*, ScoreData*> copies;
  for (std::size_t i = 0; i < result.theScorerDataList.size(); ++i) {
    ScorerData* scorer = result.theScorerDataList[i];
    const bool appended = i >= oldScorers;
    if (appended) theResult->TakeScorer(run, scorer);
    std::vector<ScoreData*>& entries = scorer->theScoreDataList;
    for (std::size_t j = appended ? 0 : oldEntries[i]; j < entries.size();
         ++j) {
      const auto [copy, isNew] = copies.emplace(entries[j], nullptr);
      if (isNew) copy->second = theResult->CopyEntry(*entries[j]);
      entries[j] = copy->second;
    }
  }
  return std::move(run);
}

void RunMerger::AddMerged(RunRecords&& merged, const MergedExtras* extras) {
  if (!theResult) {
    theResult.emplace(std::move(merged));
    for (const ScorerData* scorer : theResult->File().theScorerDataList) {
      theExtras.TakeScorer(*scorer, extras);
    }
    return;
  }
  FileData& result = theResult->File();
  // A result holds each pair of names once, as every run does: the merge
  // only appends a scorer that it lacks.
  std::map<std::pair<G4String, G4String>, ScorerData*> scorers;
  for (ScorerData* scorer : result.theScorerDataList) {
    scorers.emplace(std::make_pair(scorer->theMFDName, scorer->thePSName),
                    scorer);
  }
  for (ScorerData* theirs : merged.File().theScorerDataList) {
    const auto found = scorers.find({theirs->theMFDName, theirs->thePSName});
    if (found == scorers.end()) {
      theResult->TakeScorer(merged, theirs);
      for (ScoreData*& entry : theirs->theScoreDataList) {
        entry = theResult->CopyEntry(*entry);
      }
      result.AddScorerData(theirs);
      theExtras.TakeScorer(*theirs, extras);
      continue;
    }
    ScorerData& mine = *found->second;
    // Keys view the texts of the result's entries, which stay in place.
    std::unordered_map<IndexKey, std::size_t, KeyHash> positions;
    positions.reserve(mine.theScoreDataList.size());
    for (std::size_t j = 0; j < mine.theScoreDataList.size(); ++j) {
      positions.emplace(IndexKey(mine.theScoreDataList[j]->theIndex), j);
    }
    // Where each of their entries went, for the extras.
    std::vector<std::size_t> into;
    into.reserve(theirs->theScoreDataList.size());
    for (const ScoreData* entry : theirs->theScoreDataList) {
      const auto found = positions.find(IndexKey(entry->theIndex));
      if (found != positions.end()) {
        AddSums(*mine.theScoreDataList[found->second], *entry);
        into.push_back(found->second);
        continue;
      }
      ScoreData* adopted = theResult->CopyEntry(*entry);
      mine.AddScoreData(adopted, false);
      mine.theNEntries += 1;
      into.push_back(mine.theScoreDataList.size() - 1);
      positions.emplace(IndexKey(adopted->theIndex), into.back());
    }
    theExtras.AddMerged(mine, *theirs, into, extras);
    mine.theNFiles += theirs->theNFiles;
  }
}
