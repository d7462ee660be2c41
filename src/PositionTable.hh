// An open-addressing hash table of positions in some list, for finding the
// first position holding a key: linear probing, at most half full.
//
// Slot is a struct with an unsigned `hash` (any width; its low bits pick
// the slot, and a table is rebuilt from the slots alone when it grows), a
// `pos1`, the position plus one (0 for an empty slot), and whatever key
// fields the caller compares. The table stores no keys of its own: the
// caller's Equal tells whether a slot holds the key sought, typically by
// looking at the list.
#ifndef PositionTable_hh
#define PositionTable_hh

#include <cstddef>
#include <vector>

namespace scoremerge {

template <class Slot>
class PositionTable {
 public:
  using Hash = decltype(Slot::hash);

  PositionTable() : theSlots(kMinSlots) {}

  // The number of the slot whose key Equal accepts, or of the empty slot
  // where that key belongs.
  template <class Equal>
  std::size_t Find(Hash hash, Equal&& equal) const {
    const std::size_t mask = theSlots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = theSlots[i];
      if (slot.pos1 == 0 || (slot.hash == hash && equal(slot))) return i;
    }
  }

  const Slot& operator[](std::size_t number) const { return theSlots[number]; }

  // Asks for the cache line of the slot where a search for the hash starts,
  // ahead of a Find or Insert: a large table's slots are a cache miss each.
  void Prefetch(Hash hash) const {
#if defined(__GNUC__)
    __builtin_prefetch(&theSlots[hash & (theSlots.size() - 1)]);
#else
    (void)hash;
#endif
  }

  // Fills the empty slot that Find gave (no insertion may come in between).
  void Insert(std::size_t number, const Slot& value) {
    theSlots[number] = value;
    if (++theCount * 2 > theSlots.size()) Grow();
  }

  // Empties the table, with room for about `expected` keys before it grows.
  void Clear(std::size_t expected = 0) {
    std::size_t slots = kMinSlots;
    while (slots < 2 * expected + 2) slots *= 2;
    theSlots.assign(slots, Slot());
    theCount = 0;
  }

 private:
  static constexpr std::size_t kMinSlots = 16;

  void Grow() {
    std::vector<Slot> old(theSlots.size() * 2);
    old.swap(theSlots);
    const std::size_t mask = theSlots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.pos1 == 0) continue;
      std::size_t i = slot.hash & mask;
      while (theSlots[i].pos1 != 0) i = (i + 1) & mask;
      theSlots[i] = slot;
    }
  }

  std::vector<Slot> theSlots;
  std::size_t theCount = 0;
};

}  // namespace scoremerge

#endif
