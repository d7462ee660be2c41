// The first step of a scorer merge's matching, for a caller that spreads it
// over threads: for each entry of another run's scorer that the merge
// takes, the first entry of the receiving scorer, as it was when the
// matching started, that has the same index. ScorerMerge::StartMatch makes
// one, ScorerMerge::LookUpEntries fills ranges of it (at once on different
// threads, each range once), and ScorerMerge::FinishMatch turns it into the
// merge's EntryTargets, adopting in order the entries that matched none.
//
// It holds nothing a caller reads but its size; it is tied to the two
// scorers it was started for.
#ifndef EntryLookup_hh
#define EntryLookup_hh

#include <cstddef>
#include <vector>

#include "EntryTargets.hh"
#include "globals.hh"

class ScorerData;

class EntryLookup {
 public:
  // The number of the other scorer's entries to look up: the ranges given
  // to LookUpEntries lie within [0, Size()).
  std::size_t Size() const { return theFlags.size(); }

 private:
  friend class ScorerMerge;

  enum Flag : unsigned char {
    kLookedUp = 1,
    kOtherSpelling = 2,  // a range the receiving entry spells otherwise
    kStale = 4,          // the index did not hold for a range's positions
    // No match among the candidates of the start, or a missing entry: what
    // the entry gets depends on the adoptions before it.
    kInOrder = 8,
  };

  const ScorerData* theInto = nullptr;
  const ScorerData* theFrom = nullptr;
  // The sizes of both lists when the matching started, and the count of
  // the receiving entries a match may be among.
  std::size_t theIntoSize = 0;
  std::size_t theFromSize = 0;
  std::size_t theCandidates = 0;
  // Per entry: the first position of the receiving list holding its index
  // (EntryIndex::kNone for none), and its flags.
  scoremerge::PositionList thePositions;
  std::vector<unsigned char> theFlags;
};

#endif
