// Where the entries of another run's scorer went in a scorer merge: for
// each entry the merge took from it, in the order taken (its list order),
// the position in the receiving scorer's list of the entry it went into,
// and whether it was adopted there (appended as an entry of its own)
// rather than added into an entry the scorer held.
//
// The receiving positions of the entries added into are those the merge
// adds them to; a caller that keeps per-entry data of its own beside a
// scorer's list finds there, for each of the other scorer's entries, the
// merged entry it now belongs to.
#ifndef EntryTargets_hh
#define EntryTargets_hh

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "globals.hh"

namespace scoremerge {

// An allocator whose resize leaves new elements uninitialized, so that a
// large list written at once by several threads is first touched by them.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PositionList =
    std::vector<std::size_t, UninitializedAllocator<std::size_t>>;

}  // namespace scoremerge

class EntryTargets {
 public:
  void Reserve(std::size_t entries) {
    thePositions.reserve(entries);
    theAdopted.reserve(entries);
  }
  void Add(std::size_t position, G4bool adopted) {
    thePositions.push_back(position);
    theAdopted.push_back(adopted);
    if (adopted) ++theNAdopted;
  }

  // The number of the other scorer's entries the merge took.
  std::size_t Size() const { return thePositions.size(); }
  // For the other scorer's entry at position i (i below Size()).
  std::size_t Position(std::size_t i) const { return thePositions[i]; }
  G4bool IsAdopted(std::size_t i) const { return theAdopted[i]; }
  // How many of them were adopted.
  std::size_t Adopted() const { return theNAdopted; }

  // Whether no two of the other scorer's entries went to the same entry:
  // then each receiving entry gets at most one addition, and ranges of the
  // targets can be accumulated in any order (adopted entries receive none).
  // A block that lists a bin twice sends both to the entry the first went
  // to. Linear in the positions.
  G4bool Distinct() const {
    if (thePositions.empty()) return true;
    const SeenEntries seen = NoneSeen(
        *std::max_element(thePositions.begin(), thePositions.end()) + 1);
    return MarkDistinct(0, Size(), seen.get());
  }

  // Distinct in ranges, for a caller that checks a large merge's targets on
  // several threads at once: a bit per receiving entry, all clear at first
  // (NoneSeen with the receiving list's size), that the ranges [begin, end)
  // of the targets mark as they meet the entries they go to. A range gives
  // false when it meets an entry marked already, by itself or by another
  // range; the targets are Distinct when every range gives true.
  using SeenEntries = std::unique_ptr<std::atomic<std::uint64_t>[]>;
  static SeenEntries NoneSeen(std::size_t entries) {
    // Value-initialized: every bit clear.
    return std::make_unique<std::atomic<std::uint64_t>[]>((entries + 63) / 64);
  }
  G4bool MarkDistinct(std::size_t begin, std::size_t end,
                      std::atomic<std::uint64_t>* seen) const {
    for (std::size_t i = begin; i < end; ++i) {
      if (theAdopted[i]) continue;
      const std::size_t position = thePositions[i];
      const std::uint64_t bit = std::uint64_t{1} << (position % 64);
      if (seen[position / 64].fetch_or(bit, std::memory_order_relaxed) & bit) {
        return false;
      }
    }
    return true;
  }

 private:
  // Fills the targets in place when the matching is looked up in ranges.
  friend class ScorerMerge;

  scoremerge::PositionList thePositions;
  std::vector<G4bool> theAdopted;
  std::size_t theNAdopted = 0;
};

#endif
