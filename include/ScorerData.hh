// One scorer block: detector and primitive scorer names, entry count, the
// run's events and the block's entries, plus the library-wide event totals
// per primitive scorer name.
#ifndef ScorerData_hh
#define ScorerData_hh

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "EntryLookup.hh"
#include "EntryTargets.hh"
#include "globals.hh"

class EntryIndex;
class ScoreData;

class ScorerData {
 public:
  // Word 1 of the block's header line is the detector name.
  explicit ScorerData(std::vector<G4String> wordlist);

  void SetPSName(const G4String& name) { thePSName = name; }
  void SetNEntries(G4double nEntries) { theNEntries = nEntries; }
  // Books the run's events under the primitive scorer name and keeps them.
  void SetNEvents(G4double nEvents);
  // Adopts an entry; with bMultiply its value becomes the run's total.
  void AddScoreData(ScoreData* entry, G4bool bMultiply);
  // The entry at a position; a position not held is a fatal report (and a
  // null pointer should the exception handler return).
  ScoreData* GetScoreData(std::size_t position) const;

  G4String GetMFDName() const { return theMFDName; }
  G4String GetPSName() const { return thePSName; }
  G4double GetNEntries() const { return theNEntries; }
  G4double GetNEvents() const { return theNEvents; }
  G4int GetNFiles() const { return theNFiles; }

  // Different scorers: a detector name or a primitive scorer name differs.
  G4bool operator!=(const ScorerData& other) const;
  // Merges another run's block into this one.
  ScorerData operator+=(const ScorerData& other);

  // The same merge in its two steps, for a caller that wants to know where
  // each of the other block's entries went, or to add the entries in
  // ranges. operator+= is MatchEntries and then AccumulateEntries over all
  // the targets: the records and every diagnostic line come out the same.
  //
  // MatchEntries pairs each entry of the other block, in its order, with
  // the first entry of this block that has the same index (entries it
  // adopted earlier in the same call included), adopts those that match
  // none (appends them, with this scorer as their owner, one more entry
  // each), and counts the other block's run. It changes no sums and writes
  // only the merge's header line (verbosity 1 and more).
  EntryTargets MatchEntries(const ScorerData& other);
  // MatchEntries in three steps, for a caller that looks up the entries of
  // a large block on several threads:
  //   EntryLookup lookup = into.StartMatch(other);
  //   into.LookUpEntries(other, lookup, begin, end);  // ranges, any threads
  //   EntryTargets targets = into.FinishMatch(other, std::move(lookup));
  // gives the targets, the records and the lines that MatchEntries gives.
  // StartMatch writes the merge's header line and brings the index over
  // this scorer's entries up to date. LookUpEntries finds, for the other
  // block's entries [begin, end) of the lookup, the first of this scorer's
  // entries (those it held at the start) with the same index, and checks a
  // share of the index against this scorer's list; it only reads the two
  // scorers and their entries and writes its range of the lookup, so that
  // disjoint ranges can be looked up at once on different threads while
  // nothing changes either scorer. FinishMatch then, on one thread, goes
  // through the other block's entries in order as MatchEntries does,
  // adopting those that matched none (an entry it adopted is matched by a
  // later entry of the same index), and counts the run. Should the ranges
  // looked up not cover [0, lookup.Size()), the index not hold or either
  // list have changed size since StartMatch, FinishMatch matches the whole
  // block itself, with the same result. A lookup of size 0 (a block merged
  // into itself, the nested-loop merge, lists too long for the index)
  // leaves all of it to FinishMatch. FinishMatch takes the lookup's
  // contents and leaves it empty.
  EntryLookup StartMatch(const ScorerData& other);
  void LookUpEntries(const ScorerData& other, EntryLookup& lookup,
                     std::size_t begin, std::size_t end) const;
  EntryTargets FinishMatch(const ScorerData& other, EntryLookup&& lookup);
  // Brings the index that the merges keep over this scorer's entries up to
  // date now (a scorer that has never received a merge has none), so that
  // the next merge into it starts at once: for a caller with time to spare
  // before the next run is there. Changes nothing any merge gives, and
  // writes nothing.
  void PrepareMatch();
  // Adds the other block's entries [begin, end) of the targets into the
  // entries they matched and writes each one's diagnostic lines
  // (verbosity 2 and more), an adopted entry's too. Each receiving entry's
  // sums see its additions in the order of the other block's entries; the
  // entries of a block that lists each bin once go to distinct receiving
  // entries, so that ranges of them can be added in any order when no
  // diagnostics are written.
  void AccumulateEntries(const ScorerData& other, const EntryTargets& targets,
                         std::size_t begin, std::size_t end);

  // Writes the three header lines and every entry's line.
  void Print(std::ostream& out);
  // Print in parts, for a caller that writes a large report in pieces:
  // the three header lines, then the lines of the entries [begin, end).
  // Each entry's event total is its owner's, looked up in theNEventsSum
  // with the map's operator[] (which adds a name it lacks, as 0); once
  // every owner's name is in the map, ranges can be written into streams
  // of their own at once on different threads, each stream formatted as
  // the report's (copyfmt), and joined in order.
  void PrintHeader(std::ostream& out) const;
  void PrintEntries(std::ostream& out, std::size_t begin,
                    std::size_t end) const;

  std::vector<ScoreData*> theScoreDataList;
  G4String theMFDName;
  G4String thePSName;
  G4double theNEvents = 0;
  G4double theNEntries = 0;
  G4int theNFiles = 1;

  static std::map<G4String, G4double> theNEventsSum;

  // For benchmarks and tests: when set, the merge operators of ScorerData
  // and FileData pair entries and scorers by plain nested loops
  // instead of by index. Results and diagnostics are the
  // same either way; only the time differs. Off at load.
  static G4bool theNestedLoopMerge;

 private:
  friend class FileData;

  // The scorer merge without the copy that operator+= returns.
  EntryTargets Merge(const ScorerData& other);
  void WriteMatchHeader(const ScorerData& other) const;
  // The matching after its header line.
  EntryTargets Match(const ScorerData& other);
  G4bool CanMatchIndexed(const ScorerData& other) const;
  G4bool IsUsable(const ScorerData& other, const EntryLookup& lookup) const;
  EntryTargets MatchLookedUp(const ScorerData& other, EntryLookup& lookup);
  void MatchNested(const ScorerData& other, EntryTargets& targets);
  void MatchIndexed(const ScorerData& other, EntryTargets& targets);
  // Adopts an entry and indexes it, with the candidates it adds.
  std::size_t AdoptIndexed(ScoreData* entry, EntryIndex& index,
                           std::size_t& candidates);
  void ReportAdding(const ScoreData& entry, const ScoreData& mine) const;
  void ReportHeld(std::size_t held) const;
  // Appends an entry of another block without a line: its lines come when
  // it is accumulated. Gives its position.
  std::size_t Adopt(ScoreData* entry);

  // Owns the index that the merge keeps over this scorer's entries. A copy
  // of the scorer starts without one (the copies the merge operators
  // return stay as cheap as their entry lists), and the merge checks the
  // index against the list before it trusts it.
  class IndexHolder {
   public:
    IndexHolder();
    IndexHolder(const IndexHolder&);
    IndexHolder& operator=(const IndexHolder&);
    ~IndexHolder();
    EntryIndex& Get();
    // The index Get made; null before.
    const EntryIndex* Peek() const { return theIndex.get(); }

   private:
    std::unique_ptr<EntryIndex> theIndex;
  };
  IndexHolder theEntryIndex;
};

#endif
