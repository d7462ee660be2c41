#include "merge/ParallelMerge.hh"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "EntryLookup.hh"
#include "EntryTargets.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "system/WorkerPool.hh"

namespace {

std::size_t EntriesOf(const FileData& file) {
  std::size_t entries = 0;
  for (const ScorerData* scorer : file.theScorerDataList) {
    entries += scorer->theScoreDataList.size();
  }
  return entries;
}

struct ScorerMerge {
  FileData::ScorerPair pair;
  EntryLookup lookup;
  EntryTargets targets;
  bool deferred = false;  // accumulated in ranges after all are matched
};

// A range of a deferred scorer merge's entries.
struct Range {
  std::size_t merge;
  std::size_t begin;
  std::size_t end;
};

// Splits a merge's entries [0, size) into ranges of one task each.
void AddRanges(std::size_t merge, std::size_t size,
               std::vector<Range>& ranges) {
  for (std::size_t begin = 0; begin < size;
       begin += ParallelMerge::kRangeEntries) {
    ranges.push_back(
        {merge, begin, std::min(size, begin + ParallelMerge::kRangeEntries)});
  }
}

}  // namespace

void ParallelMerge::Merge(FileData& result, const FileData& run,
                          const FileData::ScorerMerged& onMerged) const {
  if (thePool == nullptr || thePool->Size() == 1 || ScoreData::verbosity > 0 ||
      ScorerData::theNestedLoopMerge || EntriesOf(run) < kMinEntries) {
    result.Merge(run, onMerged);
    return;
  }
  const std::vector<FileData::ScorerPair> pairs = result.PairScorers(run);
  std::vector<ScorerMerge> merges(pairs.size());
  // A run that lists a scorer twice: the result's scorer of those names
  // receives both, the second matching against what the first adopted, or
  // one of them goes into two namesakes of the result, which then both list
  // the entries it adopts. Such merges are not independent: all are made
  // here in order, each told of as it is made, as the plain merge does.
  std::unordered_set<const ScorerData*> scorers;
  bool inOrder = false;
  for (const FileData::ScorerPair& pair : pairs) {
    if (!scorers.insert(pair.into).second) inOrder = true;
    if (!scorers.insert(pair.from).second) inOrder = true;
  }
  if (inOrder) {
    for (const FileData::ScorerPair& pair : pairs) {
      const EntryTargets targets = pair.into->MatchEntries(*pair.from);
      pair.into->AccumulateEntries(*pair.from, targets, 0, targets.Size());
      if (onMerged) onMerged(*pair.into, *pair.from, targets);
    }
    return;
  }
  // The matching in its three steps: each merge started, the lookups of
  // all merges in ranges at once, then each merge's adoptions, in order
  // within the merge, and its accumulation where it cannot be spread.
  thePool->Run(pairs.size(), [&](std::size_t m) {
    ScorerMerge& merge = merges[m];
    merge.pair = pairs[m];
    merge.lookup = merge.pair.into->StartMatch(*merge.pair.from);
  });
  std::vector<Range> ranges;
  for (std::size_t m = 0; m < merges.size(); ++m) {
    AddRanges(m, merges[m].lookup.Size(), ranges);
  }
  thePool->Run(ranges.size(), [&](std::size_t r) {
    const Range& range = ranges[r];
    ScorerMerge& merge = merges[range.merge];
    merge.pair.into->LookUpEntries(*merge.pair.from, merge.lookup, range.begin,
                                   range.end);
  });
  thePool->Run(merges.size(), [&](std::size_t m) {
    ScorerMerge& merge = merges[m];
    ScorerData& into = *merge.pair.into;
    const ScorerData& from = *merge.pair.from;
    merge.targets = into.FinishMatch(from, merge.lookup);
    merge.lookup = EntryLookup();
    // Entries that go to distinct entries can be added in ranges at once;
    // a block that lists a bin twice is added here, in order.
    merge.deferred =
        merge.targets.Size() > kRangeEntries && merge.targets.Distinct();
    if (!merge.deferred) {
      into.AccumulateEntries(from, merge.targets, 0, merge.targets.Size());
    }
  });
  ranges.clear();
  for (std::size_t m = 0; m < merges.size(); ++m) {
    if (merges[m].deferred) AddRanges(m, merges[m].targets.Size(), ranges);
  }
  thePool->Run(ranges.size(), [&](std::size_t r) {
    const Range& range = ranges[r];
    const ScorerMerge& merge = merges[range.merge];
    merge.pair.into->AccumulateEntries(*merge.pair.from, merge.targets,
                                       range.begin, range.end);
  });
  // Each receiving scorer had one merge: its list is now as it was right
  // after that merge.
  if (onMerged) {
    for (const ScorerMerge& merge : merges) {
      onMerged(*merge.pair.into, *merge.pair.from, merge.targets);
    }
  }
}
