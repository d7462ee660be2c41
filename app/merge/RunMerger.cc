/*
 * Folds runs one after another into a single result, together with the per-entry extras and, when
 * asked for, the checkpoints. The first records to arrive become the result as they are; later
 * ones are merged into it. Around each such merge the list lengths are noted first and
 * KeepAppended runs last, so that whatever lies past the old lengths can be moved or copied out of
 * the other records before they are freed. theBeside carries the state of one merge from
 * ReadyBeside through AddBeside to AddMerges.
 */
#include "merge/RunMerger.hh"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "EntryTargets.hh"
#include "FileMerge.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "system/WorkerPool.hh"

RunRecords RunMerger::Add(RunRecords&& run) {
  if (!theResult) {
    theResult.emplace(std::move(run));
    theExtras.AddNewScorers(theResult->File(), thePool);
    if (theKeepsCheckpoints)
      theCheckpoints.AddNewScorers(theResult->File(), thePool);
    return RunRecords();
  }
  FileData& result = theResult->File();
  // Taken before the merge, since afterwards nothing tells the appended scorers and entries from
  // the older ones.
  const Listed listed = ListedNow();
  const ParallelMerge::Beside beside{
      [this](const std::vector<ParallelMerge::Merged>& merges) {
        return ReadyBeside(merges);
      },
      [this](std::size_t merge, std::size_t begin, std::size_t end) {
        AddBeside(merge, begin, end);
      }};
  theMerge.Merge(
      result, run.File(),
      [this](const ScorerData& into, const ScorerData& from,
             const EntryTargets& targets) {
        theExtras.AddMerge(into, from, targets, thePool);
        if (theKeepsCheckpoints) {
          theCheckpoints.AddMerge(into, from, targets, thePool);
        }
      },
      [this](const std::vector<ParallelMerge::Merged>& merges) {
        AddMerges(merges);
      },
      &beside);
  // The slots point at the merge's own batch, so they are dropped once it has ended; an empty list
  // also makes AddMerges skip nothing.
  theBeside.clear();
  theExtras.AddNewScorers(result, thePool);
  if (theKeepsCheckpoints) theCheckpoints.AddNewScorers(result, thePool);
  // Has to come before the run is handed back: until then the result's lists still point into the
  // run's storage.
  KeepAppended(run, listed);
  return std::move(run);
}

// Ranges pay only with more than one thread and enough entries. They also need distinct targets:
// if two entries of the run went to one position, two threads could add to it at once.
bool RunMerger::AddsInRanges(const ParallelMerge::Merged& merge) const {
  return thePool != nullptr && thePool->Size() > 1 &&
         merge.targets->Size() >= ParallelMerge::kMinEntries && merge.distinct;
}

std::vector<bool> RunMerger::ReadyBeside(
    const std::vector<ParallelMerge::Merged>& merges) {
  theBeside.assign(merges.size(), Beside());
  std::vector<bool> along(merges.size());
  for (std::size_t m = 0; m < merges.size(); ++m) {
    const ParallelMerge::Merged& merge = merges[m];
    if (!AddsInRanges(merge)) continue;
    Beside& beside = theBeside[m];
    // Set even when both pointers below turn out null, so AddMerges passes over this merge either
    // way.
    beside.taken = true;
    beside.merge = &merge;
    beside.extras = theExtras.Ready(*merge.into, *merge.targets);
    beside.checkpoints =
        theKeepsCheckpoints
            ? theCheckpoints.Ready(*merge.into, *merge.from, *merge.targets)
            : nullptr;
    along[m] = beside.extras != nullptr || beside.checkpoints != nullptr;
  }
  return along;
}

void RunMerger::AddBeside(std::size_t merge, std::size_t begin,
                          std::size_t end) const {
  // Called for separate ranges of one merge, so it only reads theBeside and writes at the
  // positions its own range maps to.
  const Beside& beside = theBeside[merge];
  const EntryTargets& targets = *beside.merge->targets;
  const std::vector<ScoreData*>& entries = beside.merge->from->theScoreDataList;
  const double events = beside.merge->from->GetNEvents();
  for (std::size_t i = begin; i < end; ++i) {
    const ScoreData& entry = *entries[i];
    // Entry i of the run is rarely entry i of the result: extras and checkpoints are indexed by
    // the result's position.
    const std::size_t position = targets.Position(i);
    if (beside.extras != nullptr) {
      (*beside.extras)[position].Add(MergedExtras::OfRun(events, entry));
    }
    if (beside.checkpoints != nullptr) {
      MergedCheckpoints::AddRunEntry(*beside.checkpoints, position, events,
                                     entry);
    }
  }
}

void RunMerger::AddMerges(const std::vector<ParallelMerge::Merged>& merges) {
  // Those added in ranges were added beside their accumulation; the others
  // one after the other, each on the pool as AddMerge spreads it.
  for (std::size_t m = 0; m < merges.size(); ++m) {
    const ParallelMerge::Merged& merge = merges[m];
    // The size test covers a merge for which ReadyBeside was not called: theBeside is then empty
    // and every scorer merge is added here.
    if (m < theBeside.size() && theBeside[m].taken) continue;
    theExtras.AddMerge(*merge.into, *merge.from, *merge.targets, thePool);
    if (theKeepsCheckpoints) {
      theCheckpoints.AddMerge(*merge.into, *merge.from, *merge.targets,
                              thePool);
    }
  }
}

void RunMerger::AddMerged(RunRecords&& merged, const MergedExtras* extras,
                          MergedCheckpoints* checkpoints) {
  // With null passed on, checkpoints that come with the records are left untouched when none are
  // kept here.
  if (!theKeepsCheckpoints) checkpoints = nullptr;
  if (!theResult) {
    theResult.emplace(std::move(merged));
    for (const ScorerData* scorer : theResult->File().theScorerDataList) {
      theExtras.TakeScorer(*scorer, extras);
      theCheckpoints.TakeScorer(*scorer, checkpoints);
    }
    return;
  }
  FileData& result = theResult->File();
  const Listed listed = ListedNow();
  theMerge.MergeMerged(
      result, merged.File(),
      [this, extras, checkpoints](const ScorerData& into,
                                  const ScorerData& from,
                                  const EntryTargets& targets) {
        theExtras.AddMerged(into, from, targets, extras);
        theCheckpoints.AddMerged(into, from, targets, checkpoints);
      });
  // Scorers from the old end on were appended, not merged, so their extras are taken as they
  // stand. With 2 scorers before and 3 after, that is index 2 alone.
  for (std::size_t i = listed.scorers; i < result.theScorerDataList.size();
       ++i) {
    theExtras.TakeScorer(*result.theScorerDataList[i], extras);
    theCheckpoints.TakeScorer(*result.theScorerDataList[i], checkpoints);
  }
  KeepAppended(merged, listed);
}

RunMerger::Listed RunMerger::ListedNow() const {
  Listed listed;
  const std::vector<ScorerData*>& scorers = theResult->File().theScorerDataList;
  listed.scorers = scorers.size();
  listed.entries.reserve(scorers.size());
  for (const ScorerData* scorer : scorers) {
    listed.entries.push_back(scorer->theScoreDataList.size());
  }
  return listed;
}

// What the merge made the result list is its own from now on: scorers
// taken over whole move over, and adopted entries are copied into the
// result's storage with the lists pointed at the copies, so that the
// other records can be freed whole. Nothing else holds an entry's address:
// the library's index over a scorer's entries keeps their texts.
void RunMerger::KeepAppended(RunRecords& from, const Listed& listed) {
  FileData& result = theResult->File();
  // Maps each entry of the other records to its copy, so an entry listed more than once is copied
  // once and its lists go on sharing it.
  std::unordered_map<const ScoreData*, ScoreData*> copies;
  for (std::size_t i = 0; i < result.theScorerDataList.size(); ++i) {
    ScorerData* scorer = result.theScorerDataList[i];
    const bool appended = i >= listed.scorers;
    if (appended) theResult->TakeScorer(from, scorer);
    std::vector<ScoreData*>& entries = scorer->theScoreDataList;
    // An appended scorer starts at 0, because taking it over leaves its entries in the other
    // records. With old lengths 3 and 5 and new lists of 4, 5 and 6 entries, this copies one
    // entry, none, and all 6.
    for (std::size_t j = appended ? 0 : listed.entries[i]; j < entries.size();
         ++j) {
      const auto [copy, isNew] = copies.emplace(entries[j], nullptr);
      if (isNew) copy->second = theResult->CopyEntry(*entries[j]);
      entries[j] = copy->second;
    }
  }
}
