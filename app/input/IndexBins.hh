// The bins of one block of a score file, for refusing a block that lists
// one bin twice: the merge would add every later run's value into the
// first of the two lines only, and both would be reported with wrong
// statistics. Two index texts are one bin exactly when the library's entry
// match takes them as one entry (IndexKey), so 1-2 and 1.0-2.0 are one bin.
//
// Each bin is kept with the line and a copy of the text it was first seen
// with, since the file's text is read through a buffer that moves on.
#ifndef IndexBins_hh
#define IndexBins_hh

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "IndexKey.hh"
#include "PositionTable.hh"
#include "globals.hh"

class IndexBins {
 public:
  struct Seen {
    IndexKey key;  // views the text it was first seen with
    std::size_t line;
  };

  // What FirstOf needs to know of an index text, worked out beforehand on
  // any thread: its value when it is a plain whole number (-1 if not), and
  // otherwise the upper half of its key's hash and, for a range, the
  // bounds of its key (NaN for a text that is its own key).
  struct Key {
    std::string_view text;
    G4double low = std::numeric_limits<G4double>::quiet_NaN();
    G4double high = std::numeric_limits<G4double>::quiet_NaN();
    std::int32_t whole = -1;
    std::uint32_t hash = 0;
    bool IsRange() const { return low == low; }
    // The key of a text that is no whole number.
    IndexKey Of() const {
      return IsRange() ? IndexKey::OfRange(text, low, high) : IndexKey(text);
    }
  };
  static Key KeyOf(std::string_view text);

  // Where the same bin as the text's was first seen in the block, or
  // nullptr after recording it at this line.
  const Seen* FirstOf(const Key& key, std::size_t line);
  const Seen* FirstOf(std::string_view text, std::size_t line) {
    return FirstOf(KeyOf(text), line);
  }

  // A run of index lines from line firstLine on, found elsewhere to be
  // whole numbers in strictly ascending order (values) or ranges in
  // ascending order (each a text of texts and its bounds), recorded at once
  // as FirstOf would record each, when none can be a bin seen before; false,
  // with nothing recorded, when one might be, for FirstOf to look at line by
  // line. The texts are kept, moved here, until Clear.
  bool TakeWholes(const std::uint32_t* values, std::size_t count,
                  std::size_t firstLine);
  struct Range {
    std::uint32_t offset;  // of its text
    std::uint32_t size;
    G4double low;
    G4double high;
  };
  bool TakeRanges(std::vector<char>& texts, const Range* ranges,
                  std::size_t count, std::size_t firstLine);

  // The bins of the block that are not plain whole numbers, in the order
  // first seen; and one past the largest whole number, 0 for none.
  const std::vector<Seen>& NotWhole() const { return theSeen; }
  std::size_t WholeEnd() const { return theWholeHigh; }

  // Forgets every bin, for a block of about this many index lines. Room
  // for them is made with the block's first bin that is not a whole number.
  void Clear(G4double expected);

 private:
  // A slot holds the upper half of the key's hash, which also picks the
  // slot, and the bin's place in theSeen: eight bytes, so that the table
  // stays in the cache for a block of 100,000 bins.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t pos1 = 0;
  };

  // Bins written as plain whole numbers (digits, no leading zero), the
  // usual voxel or cell numbers, are kept apart: by value, in a table of
  // first lines that the usual ascending order walks through in sequence,
  // where a hash table would miss the cache on every line.
  const Seen* FirstOfWhole(std::size_t value, std::string_view text,
                           std::size_t line);

  // The key of a text read as a range or as a text of its own, never as a
  // whole number.
  static Key ParsedKey(std::string_view text);
  // Makes the table of the bins that are no whole numbers; the ranges kept
  // in ascending order stay out of it until SpillRanges, which puts them in
  // and has every later range looked up there.
  void MakeTable();
  void SpillRanges();
  // A copy of a text that stays where it is until Clear.
  std::string_view Keep(std::string_view text);
  // Places in theSeen are kept in 32 bits, plus one.
  static constexpr std::size_t kMaxBins = 0xfffffffeu;

  std::vector<Seen> theSeen;
  // The texts the keys of theSeen view, one after the other in chunks that
  // never move; the last is kept from block to block.
  std::vector<std::unique_ptr<char[]>> theChunks;
  std::size_t theChunkSize = 0;             // of the last chunk
  std::size_t theChunkUsed = 0;             // of the last chunk
  std::vector<std::vector<char>> theTexts;  // of runs taken at once
  static constexpr std::size_t kChunkBytes = 1 << 16;
  scoremerge::PositionTable<Slot> theTable;
  std::size_t theExpected = 0;
  bool theTableReady = false;  // cleared for the block
  // Whether the ranges so far came in ascending order, and the last one.
  bool theAscending = true;
  bool theHasLastRange = false;
  G4double theLastLow = 0;
  G4double theLastHigh = 0;
  std::vector<std::uint32_t> theWholeLines;  // 0: not seen
  std::size_t theWholeLow = 0;
  std::size_t theWholeHigh = 0;  // touched values are [low, high)
  Seen theWholeSeen{IndexKey(std::string_view()), 0};
};

#endif
