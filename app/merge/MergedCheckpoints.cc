/*
 * Keeps checkpoints by the address of each scorer, which must therefore stay in place while they
 * are used. A scorer is either in theScorers or marked in theUnknown, never in both, and the mark
 * keeps later runs from starting its history afresh. A run's scorers merged into existing ones go
 * through Ready, directly or by AddMerge; those the result took over whole are picked up by
 * AddNewScorers. Results merged elsewhere come in through TakeScorer and AddMerged instead.
 */
#include "merge/MergedCheckpoints.hh"

#include <algorithm>
#include <utility>

#include "EntryTargets.hh"
#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "system/WorkerPool.hh"

namespace {

// Fewer entries than this are added on the calling thread.
constexpr std::size_t kMinEntries = 8192;
// The entries added as one task.
constexpr std::size_t kRangeEntries = 8192;

// Runs each(i) for i from 0 to count, in ranges on the pool when it is
// worth it.
template <typename Each>
void InRanges(std::size_t count, WorkerPool* pool, const Each& each) {
  if (pool == nullptr || pool->Size() == 1 || count < kMinEntries) {
    for (std::size_t i = 0; i < count; ++i) each(i);
    return;
  }
  // Rounded up, so the last range may be short: 20000 entries make 3 ranges, the last from 16384
  // to 19999.
  const std::size_t ranges = (count + kRangeEntries - 1) / kRangeEntries;
  pool->Run(ranges, [&](std::size_t r) {
    const std::size_t end = std::min(count, (r + 1) * kRangeEntries);
    for (std::size_t i = r * kRangeEntries; i < end; ++i) each(i);
  });
}

}  // namespace

void MergedCheckpoints::AddNewScorers(const FileData& result,
                                      WorkerPool* pool) {
  for (const ScorerData* scorer : result.theScorerDataList) {
    // Without this, a scorer whose earlier runs are unknown would look new and start with this run
    // alone.
    if (theUnknown.count(scorer) != 0) continue;
    const auto [found, isNew] = theScorers.try_emplace(scorer);
    if (!isNew) continue;
    ScorerCheckpoints& checkpoints = found->second;
    const std::vector<ScoreData*>& entries = scorer->theScoreDataList;
    const double events = scorer->GetNEvents();
    // Growing and starting the run happen before the ranges, on the calling thread; the tasks then
    // only add, each to positions of its own.
    checkpoints.Grow(entries.size());
    checkpoints.StartRun(events);
    InRanges(entries.size(), pool, [&](std::size_t i) {
      AddRunEntry(checkpoints, i, events, *entries[i]);
    });
  }
}

ScorerCheckpoints* MergedCheckpoints::Ready(const ScorerData& into,
                                            const ScorerData& from,
                                            const EntryTargets& targets) {
  if (theUnknown.count(&into) != 0) return nullptr;
  const auto found = theScorers.find(&into);
  // A scorer the result took over whole from this very run, merged into
  // by a second block of the same names: that block is more of its run.
  const bool sameRun = found == theScorers.end();
  ScorerCheckpoints& checkpoints = sameRun ? theScorers[&into] : found->second;
  const double events = from.GetNEvents();
  if (sameRun) {
    // The list of into already includes the entries this merge adopted. With 5 entries of which 2
    // were adopted, the first 3 are added here and the others come through targets; counting all 5
    // here would add those 2 twice.
    const std::size_t before = into.theScoreDataList.size() - targets.Adopted();
    checkpoints.Grow(before);
    checkpoints.StartRun(events);
    for (std::size_t i = 0; i < before; ++i) {
      AddRunEntry(checkpoints, i, events, *into.theScoreDataList[i]);
    }
  } else {
    checkpoints.StartRun(events);
  }
  // Makes room for the adopted entries too, since targets can point at them.
  checkpoints.Grow(into.theScoreDataList.size());
  return &checkpoints;
}

void MergedCheckpoints::AddMerge(const ScorerData& into, const ScorerData& from,
                                 const EntryTargets& targets,
                                 WorkerPool* pool) {
  ScorerCheckpoints* const checkpoints = Ready(into, from, targets);
  if (checkpoints == nullptr) return;
  const double events = from.GetNEvents();
  const std::vector<ScoreData*>& entries = from.theScoreDataList;
  const std::size_t size = targets.Size();
  // Strictly increasing positions cannot repeat, so no two tasks touch the same sums: 0, 2, 5
  // passes, while 0, 2, 2 does not. The check may also turn down distinct positions that are
  // merely out of order; those are added correctly, just on one thread.
  bool increasing = true;
  for (std::size_t i = 1; increasing && i < size; ++i) {
    increasing = targets.Position(i - 1) < targets.Position(i);
  }
  const auto add = [&](std::size_t i) {
    AddRunEntry(*checkpoints, targets.Position(i), events, *entries[i]);
  };
  // Without a pool InRanges adds the entries one after another, in the run's order.
  if (!increasing) pool = nullptr;
  InRanges(size, pool, add);
}

void MergedCheckpoints::Prepare() {
  for (auto& [scorer, checkpoints] : theScorers) checkpoints.PrepareNext();
}

void MergedCheckpoints::MakeUnknown(const ScorerData& scorer) {
  theScorers.erase(&scorer);
  theUnknown.insert(&scorer);
}

void MergedCheckpoints::TakeScorer(const ScorerData& scorer,
                                   MergedCheckpoints* from) {
  // With from null, found is a mere placeholder; the test below looks at from first and so never
  // compares it with another map's end.
  const auto found =
      from != nullptr ? from->theScorers.find(&scorer) : theScorers.end();
  if (from != nullptr && found != from->theScorers.end()) {
    Set(scorer, std::move(found->second));
    // Erased after the move, so that from no longer offers the emptied checkpoints through Of.
    from->theScorers.erase(found);
  } else {
    MakeUnknown(scorer);
  }
}

void MergedCheckpoints::AddMerged(const ScorerData& into,
                                  const ScorerData& from,
                                  const EntryTargets& targets,
                                  const MergedCheckpoints* theirs) {
  if (theUnknown.count(&into) != 0) return;
  const ScorerCheckpoints* later =
      theirs != nullptr ? theirs->Of(from) : nullptr;
  const auto mine = theScorers.find(&into);
  // One side missing is enough, even if targets is empty: the history of into would lack some of
  // its runs.
  if (later == nullptr || mine == theScorers.end()) {
    MakeUnknown(into);
    return;
  }
  // Append writes to positions that can include entries into has just adopted, so the room has to
  // be there first.
  mine->second.Grow(into.theScoreDataList.size());
  mine->second.Append(*later, targets.Size(), [&targets](std::size_t k) {
    return targets.Position(k);
  });
}

void MergedCheckpoints::Set(const ScorerData& scorer,
                            ScorerCheckpoints checkpoints) {
  // Lifts the mark, or AddMerge and AddMerged would go on ignoring this scorer despite its
  // checkpoints.
  theUnknown.erase(&scorer);
  theScorers[&scorer] = std::move(checkpoints);
}

// Null also for a scorer not added yet. The pointer survives the adding of other scorers, but not
// the erasing of this one by MakeUnknown or TakeScorer.
const ScorerCheckpoints* MergedCheckpoints::Of(const ScorerData& scorer) const {
  const auto found = theScorers.find(&scorer);
  return found == theScorers.end() ? nullptr : &found->second;
}
