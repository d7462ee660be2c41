#include "merge/MergedExtras.hh"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "EntryTargets.hh"
#include "FileData.hh"
#include "ScoreData.hh"
#include "ScorerData.hh"
#include "system/WorkerPool.hh"

namespace {

// Fewer entries than this are added on the calling thread.
constexpr std::size_t kMinEntries = 8192;
// The entries of a merge looked at as one task.
constexpr std::size_t kRangeEntries = 8192;
// Up to this many entries, every thread looks at all of them.
constexpr std::size_t kScanEntries = 131072;

}  // namespace

void MergedExtras::Fill(const ScorerData& scorer, std::size_t entries,
                        std::vector<EntryExtras>& extras) {
  extras.reserve(scorer.theScoreDataList.size() +
                 scorer.theScoreDataList.size() / kRoom);
  for (std::size_t i = 0; i < entries; ++i) {
    extras.push_back(OfRun(scorer.GetNEvents(), *scorer.theScoreDataList[i]));
  }
}

void MergedExtras::AddNewScorers(const FileData& result, WorkerPool* pool) {
  // Each list is made here and filled on its own: the map is not touched
  // while they are filled.
  std::vector<std::pair<const ScorerData*, std::vector<EntryExtras>*>> fresh;
  std::size_t entries = 0;
  for (const ScorerData* scorer : result.theScorerDataList) {
    if (theUnknown.count(scorer) != 0) continue;
    const auto [list, isNew] = theExtras.try_emplace(scorer);
    if (isNew) {
      fresh.emplace_back(scorer, &list->second);
      entries += scorer->theScoreDataList.size();
    }
  }
  const auto fill = [&fresh](std::size_t s) {
    Fill(*fresh[s].first, fresh[s].first->theScoreDataList.size(),
         *fresh[s].second);
  };
  if (pool == nullptr || entries < kMinEntries) {
    for (std::size_t s = 0; s < fresh.size(); ++s) fill(s);
  } else {
    pool->Run(fresh.size(), fill);
  }
}

std::vector<EntryExtras>* MergedExtras::Ready(const ScorerData& into,
                                              const EntryTargets& targets) {
  if (theUnknown.count(&into) != 0) return nullptr;
  const std::size_t oldEntries =
      into.theScoreDataList.size() - targets.Adopted();
  const auto [found, isNew] = theExtras.try_emplace(&into);
  std::vector<EntryExtras>& extras = found->second;
  // A scorer the result took over whole from this very run, merged into
  // by a second block of the same names: its entries before this merge
  // are its run's own.
  if (isNew) Fill(into, oldEntries, extras);
  extras.resize(into.theScoreDataList.size());
  return &extras;
}

void MergedExtras::AddMerge(const ScorerData& into, const ScorerData& from,
                            const EntryTargets& targets, WorkerPool* pool) {
  std::vector<EntryExtras>* const ready = Ready(into, targets);
  if (ready == nullptr) return;
  std::vector<EntryExtras>& extras = *ready;
  const long double events = from.GetNEvents();
  const std::vector<ScoreData*>& entries = from.theScoreDataList;
  const std::size_t size = targets.Size();
  // The entries that went to positions from begin to end, in their order:
  // each entry of the result receives its additions in the same order
  // however the positions are split, even when two went to the same one.
  const auto add = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t position = targets.Position(i);
      if (position < begin || position >= end) continue;
      extras[position].Add(OfRun(events, *entries[i]));
    }
  };
  const std::size_t positions = extras.size();
  if (pool == nullptr || pool->Size() == 1 || size < kMinEntries) {
    return add(0, positions);
  }
  // One share of the positions a thread: each task looks at every target,
  // which costs less than a second batch of tasks while they are few.
  const auto shares = [&] {
    const std::size_t tasks = pool->Size();
    const std::size_t share = (positions + tasks - 1) / tasks;
    pool->Run(tasks, [&](std::size_t t) {
      add(t * share, std::min(positions, (t + 1) * share));
    });
  };
  if (size <= kScanEntries) return shares();
  const std::size_t ranges = (size + kRangeEntries - 1) / kRangeEntries;
  const auto range = [&](std::size_t r, auto&& each) {
    for (std::size_t i = r * kRangeEntries;
         i < std::min(size, (r + 1) * kRangeEntries); ++i) {
      each(i);
    }
  };
  // Whether each entry went to a position no other went to, each position
  // marked once on the pool: then ranges of the entries add at once.
  std::unique_ptr<std::atomic<std::uint64_t>[]> seen =
      std::make_unique<std::atomic<std::uint64_t>[]>((positions + 63) / 64);
  std::atomic<bool> repeated{false};
  pool->Run(ranges, [&](std::size_t r) {
    range(r, [&](std::size_t i) {
      const std::size_t position = targets.Position(i);
      const std::uint64_t bit = std::uint64_t(1) << (position % 64);
      if (seen[position / 64].fetch_or(bit, std::memory_order_relaxed) & bit) {
        repeated.store(true, std::memory_order_relaxed);
      }
    });
  });
  seen.reset();
  if (!repeated.load()) {
    pool->Run(ranges, [&](std::size_t r) {
      range(r, [&](std::size_t i) {
        extras[targets.Position(i)].Add(OfRun(events, *entries[i]));
      });
    });
    return;
  }
  shares();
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

void MergedExtras::AddMerged(const ScorerData& into, const ScorerData& from,
                             const EntryTargets& targets,
                             const MergedExtras* extras) {
  const std::size_t size = targets.Size();
  if (size == 0 || theUnknown.count(&into) != 0) return;
  const std::vector<EntryExtras>* theirs =
      extras != nullptr ? extras->Of(from) : nullptr;
  const auto mine = theExtras.find(&into);
  if (theirs == nullptr || theirs->size() < size || mine == theExtras.end()) {
    MakeUnknown(into);
    return;
  }
  std::vector<EntryExtras>& list = mine->second;
  std::size_t end = 0;
  for (std::size_t k = 0; k < size; ++k) {
    end = std::max(end, targets.Position(k) + 1);
  }
  if (list.size() < end) list.resize(end);
  for (std::size_t k = 0; k < size; ++k) {
    list[targets.Position(k)].Add((*theirs)[k]);
  }
}

const std::vector<EntryExtras>* MergedExtras::Of(
    const ScorerData& scorer) const {
  const auto found = theExtras.find(&scorer);
  return found == theExtras.end() ? nullptr : &found->second;
}
