/*
 * Folds runs into one result. The first run is kept as it is; later ones go in through the
 * library's +=, and the records the result then lists are taken over from the run.
 */
#include "RunMerger.hh"

#include <unordered_set>
#include <utility>
#include <vector>

void RunMerger::Add(RunRecords&& run) {
  if (!theResult) {
    theResult.emplace(std::move(run));
    return;
  }
  FileData& result = theResult->File();
  const std::size_t oldScorers = result.theScorerDataList.size();
  std::vector<std::size_t> oldEntries;
  oldEntries.reserve(oldScorers);
  for (const ScorerData* scorer : result.theScorerDataList) {
    oldEntries.push_back(scorer->theScoreDataList.size());
  }

  result += run.File();

  std::unordered_set<const void*> listed;
  for (std::size_t i = 0; i < result.theScorerDataList.size(); ++i) {
    const ScorerData* scorer = result.theScorerDataList[i];
    const bool appended = i >= oldScorers;
    if (appended) listed.insert(scorer);
    const std::vector<ScoreData*>& entries = scorer->theScoreDataList;
    // If a scorer had 5 entries before, those from index 5 on came from the run; a scorer past the
    // old count is new with all its entries.
    for (std::size_t j = appended ? 0 : oldEntries[i]; j < entries.size();
         ++j) {
      listed.insert(entries[j]);
    }
  }
  theResult->TakeOver(run, listed);
}
