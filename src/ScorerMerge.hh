// The scorer merge (ScorerData's operator+=) in its steps, for the command,
// which spreads a run's merge over threads and keeps data of its own beside
// each scorer's entries, and for the reference merge of the tests and the
// benchmark. Private to the library and the programs built with it.
//
// Merge is MatchEntries and then AccumulateEntries over all the targets:
// the records and every diagnostic line come out as operator+= makes them.
//
// MatchEntries pairs each entry of the other block, in its order, with the
// first entry of the receiving block that has the same index (entries it
// adopted earlier in the same call included), adopts those that match none
// (appends them, with the receiving scorer as their owner, one more entry
// each), and counts the other block's run. It changes no sums and writes
// only the merge's header line (verbosity 1 and more).
//
// MatchEntries in three steps, for a caller that looks up the entries of a
// large block on several threads:
//   EntryLookup lookup = ScorerMerge::StartMatch(into, other);
//   ScorerMerge::LookUpEntries(into, other, lookup, begin, end);  // ranges
//   EntryTargets targets =
//       ScorerMerge::FinishMatch(into, other, std::move(lookup));
// gives the targets, the records and the lines that MatchEntries gives.
// StartMatch writes the merge's header line and brings the index over the
// receiving scorer's entries up to date. LookUpEntries finds, for the other
// block's entries [begin, end) of the lookup, the first of the receiving
// entries (those held at the start) with the same index, and checks a share
// of the index against the receiving list; it only reads the two scorers
// and their entries and writes its range of the lookup, so that disjoint
// ranges can be looked up at once on different threads while nothing
// changes either scorer. FinishMatch then, on one thread, goes through the
// other block's entries in order as MatchEntries does, adopting those that
// matched none (an entry it adopted is matched by a later entry of the same
// index), and counts the run. Should the ranges looked up not cover
// [0, lookup.Size()), the index not hold or either list have changed size
// since StartMatch, FinishMatch matches the whole block itself, with the
// same result. A lookup of size 0 (a block merged into itself, lists too
// long for the index) leaves all of it to FinishMatch. FinishMatch takes
// the lookup's contents and leaves it empty.
#ifndef ScorerMerge_hh
#define ScorerMerge_hh

#include <cstddef>

#include "EntryIndex.hh"
#include "EntryLookup.hh"
#include "EntryTargets.hh"
#include "ScorerData.hh"
#include "globals.hh"

class ScorerMerge {
 public:
  // into += other without the copy it returns; gives where each of the
  // other block's entries went.
  static EntryTargets Merge(ScorerData& into, const ScorerData& other);

  static EntryTargets MatchEntries(ScorerData& into, const ScorerData& other);
  // MatchEntries by the plain nested loop, every entry of the other block
  // against the receiving entries in order: what MatchEntries gives, in
  // quadratic time. MatchEntries uses it for lists too long for the index.
  static EntryTargets MatchInOrder(ScorerData& into, const ScorerData& other);

  static EntryLookup StartMatch(ScorerData& into, const ScorerData& other);
  static void LookUpEntries(const ScorerData& into, const ScorerData& other,
                            EntryLookup& lookup, std::size_t begin,
                            std::size_t end);
  static EntryTargets FinishMatch(ScorerData& into, const ScorerData& other,
                                  EntryLookup&& lookup);

  // Brings the index that the merges keep over the scorer's entries up to
  // date now (a scorer that has never received a merge has none), so that
  // the next merge into it starts at once: for a caller with time to spare
  // before the next run is there. Changes nothing any merge gives, and
  // writes nothing.
  static void PrepareMatch(ScorerData& into);

  // Adds the other block's entries [begin, end) of the targets into the
  // entries they matched and writes each one's diagnostic lines (verbosity
  // 2 and more), an adopted entry's too. Each receiving entry's sums see
  // its additions in the order of the other block's entries; the entries
  // of a block that lists each bin once go to distinct receiving entries
  // (EntryTargets::Distinct), so that ranges of them can be added in any
  // order, at once on different threads, when no diagnostics are written.
  static void AccumulateEntries(ScorerData& into, const ScorerData& other,
                                const EntryTargets& targets, std::size_t begin,
                                std::size_t end);

  // A scorer of a result merged elsewhere (the command's merge state read
  // back), merged in as though its runs were merged here one by one: its
  // entries matched as MatchEntries matches them, without the header line,
  // each one that matched adding its sums whole (its run count included)
  // into the entry it matched, and the scorer counting the other's runs.
  // The sums are added as whole sums rather than run by run, so they may
  // differ from a merge of the same runs in the last bits. Writes no lines
  // but an adopted entry's (verbosity 2 and more).
  static EntryTargets MergeMerged(ScorerData& into, const ScorerData& other);

 private:
  static void WriteMatchHeader(const ScorerData& into, const ScorerData& other);
  static G4bool CanMatchIndexed(const ScorerData& into,
                                const ScorerData& other);
  static G4bool IsUsable(const ScorerData& into, const ScorerData& other,
                         const EntryLookup& lookup);
  static EntryTargets MatchLookedUp(ScorerData& into, const ScorerData& other,
                                    EntryLookup& lookup);
  // The matching after its header line, with the index or without,
  // counting the other block's runs.
  static EntryTargets Match(ScorerData& into, const ScorerData& other,
                            G4bool indexed, G4int runs = 1);
  static void MatchNested(ScorerData& into, const ScorerData& other,
                          EntryTargets& targets);
  static void MatchIndexed(ScorerData& into, const ScorerData& other,
                           EntryTargets& targets);
  // Adopts an entry and indexes it, with the candidates it adds.
  static std::size_t AdoptIndexed(ScorerData& into, ScoreData* entry,
                                  EntryIndex& index, std::size_t& candidates);
  static void ReportAdding(const ScorerData& into, const ScoreData& entry,
                           const ScoreData& mine);
  // Appends an entry of another block without a line: its lines come when
  // it is accumulated. Gives its position.
  static std::size_t Adopt(ScorerData& into, ScoreData* entry);
};

#endif
