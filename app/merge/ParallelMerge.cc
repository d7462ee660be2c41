#include "merge/ParallelMerge.hh"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "EntryLookup.hh"
#include "EntryTargets.hh"
#include "FileMerge.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "ScorerMerge.hh"
#include "system/WorkerPool.hh"

namespace {

std::size_t EntriesOf(const FileData& file) {
  std::size_t entries = 0;
  for (const ScorerData* scorer : file.theScorerDataList) {
    entries += scorer->theScoreDataList.size();
  }
  return entries;
}

struct PairMerge {
  FileMerge::ScorerPair pair;
  EntryLookup lookup;
  EntryTargets targets;
  // A large merge: its targets checked for two that go to the same entry
  // (in ranges unless checked already), then accumulated in ranges if none
  // do, else as one task.
  bool large = false;
  bool checked = false;
  // One bit per receiving entry, set as the check meets its targets.
  EntryTargets::SeenEntries seen;
  std::atomic<bool> repeated{false};
};

// A range of a scorer merge's entries.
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

void ParallelMerge::MergeMerged(FileData& result, const FileData& merged,
                                const FileMerge::ScorerMerged& onMerged) const {
  if (thePlain != nullptr || thePool == nullptr || thePool->Size() == 1 ||
      ScoreData::verbosity > 0 || EntriesOf(merged) < kMinEntries) {
    FileMerge::MergeMerged(result, merged, onMerged);
    return;
  }
  const std::vector<FileMerge::ScorerPair> pairs =
      FileMerge::PairScorers(result, merged);
  // Merges into one scorer, or of one scorer into two, are not
  // independent (Merge): made in order.
  std::unordered_set<const ScorerData*> scorers;
  bool inOrder = false;
  for (const FileMerge::ScorerPair& pair : pairs) {
    if (!scorers.insert(pair.into).second) inOrder = true;
    if (!scorers.insert(pair.from).second) inOrder = true;
  }
  std::vector<EntryTargets> targets(pairs.size());
  const auto merge = [&](std::size_t m) {
    targets[m] = ScorerMerge::MergeMerged(*pairs[m].into, *pairs[m].from);
  };
  if (inOrder) {
    for (std::size_t m = 0; m < pairs.size(); ++m) {
      merge(m);
      if (onMerged) onMerged(*pairs[m].into, *pairs[m].from, targets[m]);
    }
    return;
  }
  thePool->Run(pairs.size(), merge);
  if (!onMerged) return;
  for (std::size_t m = 0; m < pairs.size(); ++m) {
    onMerged(*pairs[m].into, *pairs[m].from, targets[m]);
  }
}

void ParallelMerge::Merge(FileData& result, const FileData& run,
                          const FileMerge::ScorerMerged& onMerged,
                          const AllMerged& onAllMerged,
                          const Beside* beside) const {
  if (thePlain != nullptr) {
    thePlain(result, run, onMerged);
    return;
  }
  if (thePool == nullptr || thePool->Size() == 1 || ScoreData::verbosity > 0 ||
      EntriesOf(run) < kMinEntries) {
    FileMerge::Merge(result, run, onMerged);
    return;
  }
  const std::vector<FileMerge::ScorerPair> pairs =
      FileMerge::PairScorers(result, run);
  std::vector<PairMerge> merges(pairs.size());
  // A run that lists a scorer twice: the result's scorer of those names
  // receives both, the second matching against what the first adopted, or
  // one of them goes into two namesakes of the result, which then both list
  // the entries it adopts. Such merges are not independent: all are made
  // here in order, each told of as it is made, as the plain merge does.
  std::unordered_set<const ScorerData*> scorers;
  bool inOrder = false;
  for (const FileMerge::ScorerPair& pair : pairs) {
    if (!scorers.insert(pair.into).second) inOrder = true;
    if (!scorers.insert(pair.from).second) inOrder = true;
  }
  if (inOrder) {
    for (const FileMerge::ScorerPair& pair : pairs) {
      const EntryTargets targets = ScorerMerge::Merge(*pair.into, *pair.from);
      if (onMerged) onMerged(*pair.into, *pair.from, targets);
    }
    return;
  }
  // The matching in its three steps: each merge started, the lookups of
  // all merges in ranges at once, then each merge's adoptions, in order
  // within the merge, and its accumulation where it cannot be spread.
  thePool->Run(pairs.size(), [&](std::size_t m) {
    PairMerge& merge = merges[m];
    merge.pair = pairs[m];
    merge.lookup = ScorerMerge::StartMatch(*merge.pair.into, *merge.pair.from);
  });
  std::vector<Range> ranges;
  for (std::size_t m = 0; m < merges.size(); ++m) {
    AddRanges(m, merges[m].lookup.Size(), ranges);
  }
  thePool->Run(ranges.size(), [&](std::size_t r) {
    const Range& range = ranges[r];
    PairMerge& merge = merges[range.merge];
    ScorerMerge::LookUpEntries(*merge.pair.into, *merge.pair.from, merge.lookup,
                               range.begin, range.end);
  });
  thePool->Run(merges.size(), [&](std::size_t m) {
    PairMerge& merge = merges[m];
    ScorerData& into = *merge.pair.into;
    const ScorerData& from = *merge.pair.from;
    merge.targets =
        ScorerMerge::FinishMatch(into, from, std::move(merge.lookup));
    merge.large = merge.targets.Size() > kRangeEntries;
    if (!merge.large) {
      ScorerMerge::AccumulateEntries(into, from, merge.targets, 0,
                                     merge.targets.Size());
      return;
    }
    merge.seen = EntryTargets::NoneSeen(into.theScoreDataList.size());
    if (merge.targets.Size() <= kCheckHereEntries) {
      merge.checked = true;
      merge.repeated = !merge.targets.MarkDistinct(0, merge.targets.Size(),
                                                   merge.seen.get());
    }
  });
  // Entries that go to distinct entries can be added in ranges at once; a
  // block that lists a bin twice is added as one task, in order.
  ranges.clear();
  for (std::size_t m = 0; m < merges.size(); ++m) {
    if (merges[m].large && !merges[m].checked) {
      AddRanges(m, merges[m].targets.Size(), ranges);
    }
  }
  thePool->Run(ranges.size(), [&](std::size_t r) {
    const Range& range = ranges[r];
    PairMerge& merge = merges[range.merge];
    if (!merge.targets.MarkDistinct(range.begin, range.end, merge.seen.get())) {
      merge.repeated.store(true, std::memory_order_relaxed);
    }
  });
  ranges.clear();
  for (std::size_t m = 0; m < merges.size(); ++m) {
    PairMerge& merge = merges[m];
    if (!merge.large) continue;
    merge.seen.reset();
    if (merge.repeated) {
      ranges.push_back({m, 0, merge.targets.Size()});
    } else {
      AddRanges(m, merge.targets.Size(), ranges);
    }
  }
  // Each receiving scorer had one merge: its list is as it will be right
  // after that merge, but for the sums.
  std::vector<Merged> merged;
  if (onAllMerged) {
    merged.reserve(merges.size());
    for (const PairMerge& merge : merges) {
      merged.push_back({merge.pair.into, merge.pair.from, &merge.targets,
                        merge.large && !merge.repeated});
    }
  }
  std::vector<bool> along;
  if (onAllMerged && beside != nullptr) along = beside->ready(merged);
  along.resize(merges.size());
  thePool->Run(ranges.size(), [&](std::size_t r) {
    const Range& range = ranges[r];
    const PairMerge& merge = merges[range.merge];
    ScorerMerge::AccumulateEntries(*merge.pair.into, *merge.pair.from,
                                   merge.targets, range.begin, range.end);
    if (along[range.merge] && merged[range.merge].distinct) {
      beside->range(range.merge, range.begin, range.end);
    }
  });
  if (onAllMerged) {
    onAllMerged(merged);
  } else if (onMerged) {
    for (const PairMerge& merge : merges) {
      onMerged(*merge.pair.into, *merge.pair.from, merge.targets);
    }
  }
}

void ParallelMerge::Prepare(FileData& result) const {
  if (thePlain != nullptr || thePool == nullptr || thePool->Size() == 1) {
    return;
  }
  std::vector<ScorerData*> large;
  for (ScorerData* scorer : result.theScorerDataList) {
    if (scorer->theScoreDataList.size() >= kMinEntries) large.push_back(scorer);
  }
  if (large.size() == 1) {
    ScorerMerge::PrepareMatch(*large.front());
    return;
  }
  thePool->Run(large.size(),
               [&](std::size_t s) { ScorerMerge::PrepareMatch(*large[s]); });
}
