// A table from keys that are hashes already (their bits uniform, as a
// ContentHash's or an XXH3 value's) to 32-bit numbers, such as a place in a
// list kept beside it: one array of slots searched from the key's home slot
// on (open addressing, linear probing), grown to twice its size when three
// quarters are taken. A key is added once and never removed. It holds no
// node per key, so adding one allocates nothing but when the table grows,
// and a lookup touches one or two cache lines; it is what the checks across
// runs keep a few of per run, for every run of a merge.
#ifndef FlatIndex_hh
#define FlatIndex_hh

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename Key, typename Hasher>
class FlatIndex {
 public:
  // The number a key cannot be given: it marks a free slot.
  static constexpr std::uint32_t kFree = ~std::uint32_t(0);

  std::size_t Size() const { return theSize; }
  bool Empty() const { return theSize == 0; }

  // The number of the key, or null when it was not added.
  const std::uint32_t* Find(const Key& key) const {
    if (theSlots.empty()) return nullptr;
    for (std::size_t at = Home(key);; at = (at + 1) & theMask) {
      const Slot& slot = theSlots[at];
      if (slot.value == kFree) return nullptr;
      if (slot.key == key) return &slot.value;
    }
  }
  std::uint32_t* Find(const Key& key) {
    return const_cast<std::uint32_t*>(std::as_const(*this).Find(key));
  }
  bool Contains(const Key& key) const { return Find(key) != nullptr; }
  // Starts loading the slot where the key's search begins, for a Find or
  // Emplace soon after: a few of them then wait for memory at once, not
  // one after the other.
  void Prefetch(const Key& key) const {
    if (!theSlots.empty()) __builtin_prefetch(&theSlots[Home(key)]);
  }

  // Adds the key with its number (not kFree) unless it was added before;
  // gives its number, and whether it was added now.
  std::pair<std::uint32_t*, bool> Emplace(const Key& key, std::uint32_t value) {
    if (4 * (theSize + 1) > 3 * theSlots.size()) Grow();
    std::size_t at = Home(key);
    for (;; at = (at + 1) & theMask) {
      Slot& slot = theSlots[at];
      if (slot.value == kFree) break;
      if (slot.key == key) return {&slot.value, false};
    }
    theSlots[at] = {key, value};
    ++theSize;
    return {&theSlots[at].value, true};
  }

 private:
  struct Slot {
    Key key{};
    std::uint32_t value = kFree;
  };
  static constexpr std::size_t kFirstSlots = 64;

  std::size_t Home(const Key& key) const {
    // The high bits of a multiple, which every bit of the hash reaches.
    const std::uint64_t mixed =
        static_cast<std::uint64_t>(Hasher()(key)) * 0x9e3779b97f4a7c15ULL;
    return static_cast<std::size_t>(mixed >> theShift) & theMask;
  }
  void Grow() {
    std::vector<Slot> old = std::move(theSlots);
    const std::size_t size = old.empty() ? kFirstSlots : 2 * old.size();
    theSlots.assign(size, Slot());
    theMask = size - 1;
    theShift = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --theShift;
    for (const Slot& slot : old) {
      if (slot.value == kFree) continue;
      std::size_t at = Home(slot.key);
      while (theSlots[at].value != kFree) at = (at + 1) & theMask;
      theSlots[at] = slot;
    }
  }

  std::vector<Slot> theSlots;
  std::size_t theMask = 0;
  unsigned theShift = 64;
  std::size_t theSize = 0;
};

#endif
