// The extras (EntryExtras) of every entry of a merged result, kept beside
// the library's records: one list per scorer of the result, in the order of
// its entries. The library only ever appends to a file's scorers and to a
// scorer's entries, so a position stays the entry's for good.
//
// Each run adds to the extras of the entries its own entries went into, as
// the library's scorer merge reports them (EntryTargets), in merge order.
// A result merged elsewhere brings its extras along, or, when it has none,
// makes those of every scorer it adds to unknown.
#ifndef MergedExtras_hh
#define MergedExtras_hh

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ScoreData.hh"
#include "merge/EntryExtras.hh"

class EntryTargets;
class FileData;
class ScorerData;
class WorkerPool;

class MergedExtras {
 public:
  // The scorers of the result that have no extras yet (the first run's, and
  // those a later run brought and the result took over whole) start with
  // one run: their own. With a pool, on its threads.
  void AddNewScorers(const FileData& result, WorkerPool* pool = nullptr);

  // One run's scorer merged into a scorer of the result: each of its
  // entries adds one run to the entry it went into. With a pool, a large
  // merge is added on its threads, each taking the entries that went into
  // a range of positions, in their order; a very large one in ranges of its
  // entries where each went to an entry of its own. The same bits either
  // way.
  void AddMerge(const ScorerData& into, const ScorerData& from,
                const EntryTargets& targets, WorkerPool* pool = nullptr);

  // The extras of into made ready for a merge of a run into it: its list,
  // with an item for each of its entries, or null when they are unknown.
  // The run's entry k then adds OfRun(events, entry) to the item at
  // targets.Position(k), as AddMerge does.
  std::vector<EntryExtras>* Ready(const ScorerData& into,
                                  const EntryTargets& targets);

  // The extras of one run's entry, its run of the events given. An indexed
  // entry of value 0 adds exactly 0 to its run's total, whatever its
  // relative error: a writer gives NaN for an index whose sums are 0, and 0
  // times that would make the propagated error NaN. A SUM ALL line's error
  // is written as it is, not relative. An entry that holds more than its
  // own line (another entry of the same run went into it) has lost its own
  // value, and keeps its error as it is.
  static EntryExtras OfRun(long double events, const ScoreData& entry) {
    const bool scoredNothing =
        !entry.theIsSumAll && entry.theNFiles == 1 && entry.GetScore() == 0;
    return EntryExtras::OfRun(events,
                              scoredNothing ? 0 : entry.GetScoreError());
  }

  // The extras of a scorer made elsewhere (read back from a merge state),
  // one per entry of its list.
  void Set(const ScorerData& scorer, std::vector<EntryExtras> extras);

  // For a result merged elsewhere, whose extras are those given (none if
  // null): the scorer it brought that the result took over whole has the
  // extras it had there.
  void TakeScorer(const ScorerData& scorer, const MergedExtras* from);
  // A scorer of a result merged elsewhere, whose extras are those given
  // (none if null), went into the result's scorer into: its entry k into
  // the entry at targets.Position(k). Without extras for every entry of
  // from, those of into become unknown.
  void AddMerged(const ScorerData& into, const ScorerData& from,
                 const EntryTargets& targets, const MergedExtras* extras);

  // The extras of a scorer of the result, one per entry at the front of its
  // list (an entry past the end has none), or null when they are unknown.
  const std::vector<EntryExtras>* Of(const ScorerData& scorer) const;

 private:
  // Later runs mostly add a few entries to the first's: each list starts
  // with room for 1/kRoom more, before it would be moved into one of twice
  // its size.
  static constexpr std::size_t kRoom = 16;
  // Appends the extras of the first entries of a scorer as its run's own.
  static void Fill(const ScorerData& scorer, std::size_t entries,
                   std::vector<EntryExtras>& extras);
  void MakeUnknown(const ScorerData& scorer);

  std::unordered_map<const ScorerData*, std::vector<EntryExtras>> theExtras;
  // Scorers whose extras are unknown: a result without extras went in.
  std::unordered_set<const ScorerData*> theUnknown;
};

#endif
