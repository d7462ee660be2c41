#include "merge/RunMerger.hh"

#include <unordered_map>
#include <utility>
#include <vector>

RunRecords RunMerger::Add(RunRecords&& run) {
  if (!theResult) {
    theResult.emplace(std::move(run));
    return RunRecords();
  }
  FileData& result = theResult->File();
  const std::size_t oldScorers = result.theScorerDataList.size();
  std::vector<std::size_t> oldEntries;
  oldEntries.reserve(oldScorers);
  for (const ScorerData* scorer : result.theScorerDataList) {
    oldEntries.push_back(scorer->theScoreDataList.size());
  }

  result += run.File();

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
