// The scorer merge's index over one scorer's entry list:
// for the index text of another run's entry, the first position in the list
// whose entry matches it. Private to the library.
//
// Two texts match exactly when their keys (IndexKey) are equal, so the first
// matching position is the first position holding the key: one table of
// text keys and one of range keys give it.
#ifndef EntryIndex_hh
#define EntryIndex_hh

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "IndexKey.hh"
#include "PositionTable.hh"
#include "ScoreData.hh"
#include "globals.hh"

namespace scoremerge {

// Asks for the cache lines of an entry's index text only: a lookup that
// compares texts reads nothing else of the entry.
inline void PrefetchIndex(const ScoreData* entry) {
#if defined(__GNUC__)
  const char* text = reinterpret_cast<const char*>(&entry->theIndex);
  __builtin_prefetch(text);
  __builtin_prefetch(text + sizeof(G4String) - 1);
#else
  (void)entry;
#endif
}

}  // namespace scoremerge

class EntryIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Positions are kept in 32 bits; a longer list is merged without index.
  static constexpr std::size_t kMaxEntries = 0xfffffffeu;

  // Starts a merge into the list. The index keeps a copy of the texts it
  // indexed; texts added to the list since are indexed now (all of them
  // again if the list is shorter than the index). The texts already
  // indexed are checked lazily during the merge, in list order and only as
  // far as a lookup relies on them: every answer holds only once all the
  // positions up to it, or up to the candidates for a miss, still hold
  // the text the index has for them. A position that does not makes the
  // index start again from the list as it is.
  void Begin(const std::vector<ScoreData*>& list);

  // Where a walk through another run's entries expects the next one: runs
  // list their bins in the same order, so the position after the last one
  // found (guess) or the one after it (a run that lacks the guess's bin)
  // likely holds it, or else where that order went on before the last
  // entry found elsewhere (alternate; an entry adopted from a later run
  // lies at the end).
  struct Cursor {
    std::size_t guess = 0;
    std::size_t alternate = 0;
    // Follows an entry found at a position.
    void Found(std::size_t position) {
      if (position != guess && position != guess + 1 && position != alternate) {
        alternate = guess;
      }
      guess = position + 1;
    }
  };

  // The first position of the list whose entry matches this text, if it is
  // among the first `candidates` positions; otherwise kNone. The cursor's
  // positions are tried first: one holding this very text that is the
  // first of its key is the answer without computing the key.
  std::size_t FindFirst(const G4String& text, const Cursor& cursor,
                        std::size_t candidates,
                        const std::vector<ScoreData*>& list);

  // Indexes the entry just appended to the list, at position Size().
  void Append(const ScoreData* entry);

  // For lookups from several threads at once, which change nothing: after
  // Begin, Holds tells whether positions [begin, end) of the list still
  // hold the texts the index has for them (reading the list and the index
  // only). Where every position holds, First gives what FindFirst gives
  // with every position a candidate: the first position holding the text's
  // key, or kNone, the cursor tried as FindFirst tries it. otherSpelling is
  // set when the answer is a range that the position spells otherwise, for
  // the caller to give to RecordAlias later, on one thread.
  G4bool Holds(std::size_t begin, std::size_t end,
               const std::vector<ScoreData*>& list) const;
  std::size_t First(const G4String& text, const Cursor& cursor,
                    G4bool& otherSpelling) const;
  // The first position holding the text's key, or kNone; for an index that
  // holds, as First's answers do.
  std::size_t First(const G4String& text) const { return Find(IndexKey(text)); }
  // Keeps another spelling of the range at a position, so that later
  // lookups of it are answered without reading its numbers.
  void RecordAlias(std::size_t position, std::string_view text);

  std::size_t Size() const { return theKind.size(); }

 private:
  enum Kind : unsigned char { kLater, kFirst, kNull };

  // Half the key's hash: eight bytes a slot, so that a large table takes
  // half the cache lines (the text at pos1 tells keys apart).
  struct TextSlot {
    std::uint32_t hash = 0;
    std::uint32_t pos1 = 0;
  };
  struct RangeSlot {
    std::uint64_t hash = 0;
    std::uint32_t pos1 = 0;
    double low = 0;
    double high = 0;
  };

  std::string_view Text(std::size_t position) const {
    return std::string_view(theTexts).substr(
        theStarts[position], theStarts[position + 1] - theStarts[position]);
  }
  std::size_t FindText(const IndexKey& key, std::uint64_t hash) const;
  std::size_t FindRange(const IndexKey& key, std::uint64_t hash) const;
  std::size_t Find(const IndexKey& key) const;
  // FindFirst without the guess.
  std::size_t Lookup(const IndexKey& key, std::size_t candidates,
                     const std::vector<ScoreData*>& list);
  // Checks positions up to end against the list; false if one no longer
  // holds its text, after indexing the whole list again.
  G4bool CheckUpTo(std::size_t end, const std::vector<ScoreData*>& list);
  void Rebuild(const std::vector<ScoreData*>& list);
  // Indexes the entries of the list past Size().
  void Extend(const std::vector<ScoreData*>& list);
  // Append with the entry's key and its hash (any key for a null entry).
  void AppendKey(const ScoreData* entry, const IndexKey& key,
                 std::uint64_t hash);
  void Clear();

  // The indexed texts back to back; text p is [theStarts[p], theStarts[p+1]).
  std::string theTexts;
  std::vector<std::size_t> theStarts{0};
  // Per position: the first of its key, a later one, or a null pointer.
  std::vector<unsigned char> theKind;
  // Per position: the bounds of a range key (NaN for a text key), so that
  // a guess is checked against a range spelled differently without a
  // lookup.
  std::vector<double> theLow, theHigh;
  // Per position, once seen: another spelling of its range (1.0-2.0 for
  // 1-2), so that runs that write it so are matched without reading the
  // numbers. Valid as long as the position holds its text, which every use
  // checks, like any other answer. Only the first other spelling is kept.
  struct Alias {
    std::uint32_t start = 0;
    std::uint32_t size = kNoAlias;
  };
  static constexpr std::uint32_t kNoAlias = 0xffffffffu;
  std::vector<Alias> theAliases;
  std::string theAliasTexts;
  G4bool IsAlias(std::size_t position, std::string_view text) const;
  // The cursor's position, among the first `limit`, that is the first of
  // its key and holds this text (at the guess, or another spelling of it
  // seen before); kNone if none does. Reads the index only.
  std::size_t AtCursor(const G4String& text, const Cursor& cursor,
                       std::size_t limit) const;
  // Whether a position is among the first `limit` and the first of its key.
  // Whether the entry first at a position below limit is the same range
  // as the key, spelled otherwise or not.
  G4bool SameRangeAt(std::size_t position, const IndexKey& key,
                     std::size_t limit) const;
  G4bool FirstAt(std::size_t position, std::size_t limit) const {
    return position < limit && theKind[position] == kFirst;
  }
  // Whether the list's position still holds the index's text for it.
  G4bool HoldsAt(std::size_t position,
                 const std::vector<ScoreData*>& list) const;
  // Positions before this one are checked in the current merge.
  std::size_t theChecked = 0;
  scoremerge::PositionTable<TextSlot> theTextTable;
  scoremerge::PositionTable<RangeSlot> theRangeTable;
};

#endif
