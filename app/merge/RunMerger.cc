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
  const Listed listed = ListedNow();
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
      });
  theExtras.AddNewScorers(result, thePool);
  if (theKeepsCheckpoints) theCheckpoints.AddNewScorers(result, thePool);
  KeepAppended(run, listed);
  return std::move(run);
}

void RunMerger::AddMerges(const std::vector<ParallelMerge::Merged>& merges) {
  // A range of a merge's entries, each of which went to an entry of its
  // own: added as one task, in any order of the tasks.
  struct Range {
    std::vector<EntryExtras>* extras;  // null: unknown
    ScorerCheckpoints* checkpoints;    // null: unknown or not kept
    const ParallelMerge::Merged* merge;
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Range> ranges;
  for (const ParallelMerge::Merged& merge : merges) {
    const std::size_t size = merge.targets->Size();
    if (thePool == nullptr || thePool->Size() == 1 ||
        size < ParallelMerge::kMinEntries || !merge.distinct) {
      theExtras.AddMerge(*merge.into, *merge.from, *merge.targets, thePool);
      if (theKeepsCheckpoints) {
        theCheckpoints.AddMerge(*merge.into, *merge.from, *merge.targets,
                                thePool);
      }
      continue;
    }
    std::vector<EntryExtras>* extras =
        theExtras.Ready(*merge.into, *merge.targets);
    ScorerCheckpoints* checkpoints =
        theKeepsCheckpoints
            ? theCheckpoints.Ready(*merge.into, *merge.from, *merge.targets)
            : nullptr;
    if (extras == nullptr && checkpoints == nullptr) continue;
    for (std::size_t begin = 0; begin < size;
         begin += ParallelMerge::kRangeEntries) {
      ranges.push_back({extras, checkpoints, &merge, begin,
                        std::min(size, begin + ParallelMerge::kRangeEntries)});
    }
  }
  if (ranges.empty()) return;
  thePool->Run(ranges.size(), [&ranges](std::size_t r) {
    const Range& range = ranges[r];
    const EntryTargets& targets = *range.merge->targets;
    const std::vector<ScoreData*>& entries =
        range.merge->from->theScoreDataList;
    const double events = range.merge->from->GetNEvents();
    for (std::size_t i = range.begin; i < range.end; ++i) {
      const ScoreData& entry = *entries[i];
      const std::size_t position = targets.Position(i);
      if (range.extras != nullptr) {
        (*range.extras)[position].Add(MergedExtras::OfRun(events, entry));
      }
      if (range.checkpoints != nullptr) {
        MergedCheckpoints::AddRunEntry(*range.checkpoints, position, events,
                                       entry);
      }
    }
  });
}

void RunMerger::AddMerged(RunRecords&& merged, const MergedExtras* extras,
                          MergedCheckpoints* checkpoints) {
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
  std::unordered_map<const ScoreData*, ScoreData*> copies;
  for (std::size_t i = 0; i < result.theScorerDataList.size(); ++i) {
    ScorerData* scorer = result.theScorerDataList[i];
    const bool appended = i >= listed.scorers;
    if (appended) theResult->TakeScorer(from, scorer);
    std::vector<ScoreData*>& entries = scorer->theScoreDataList;
    for (std::size_t j = appended ? 0 : listed.entries[i]; j < entries.size();
         ++j) {
      const auto [copy, isNew] = copies.emplace(entries[j], nullptr);
      if (isNew) copy->second = theResult->CopyEntry(*entries[j]);
      entries[j] = copy->second;
    }
  }
}
