// Storage for a run's entry records in large blocks mapped straight from the
// system. Freeing a run then gives its memory back at once: records made by
// the heap on a reading thread and freed on another stay with that
// thread's arena, so memory would grow with the number of threads that ever
// read a file. The records of a run also lie together, which the merge's
// walk through them likes.
//
// A block that holds an entry the merged result adopts moves to the result
// with it; the block's other entries are destroyed then.
//
// A freed block is kept for the next run, up to kSpareBlocks of them, so
// that many small runs do not map and unmap a block each (a system call
// that every thread of the process waits for).
#ifndef EntryBlocks_hh
#define EntryBlocks_hh

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "ScoreData.hh"

class EntryBlocks {
 public:
  EntryBlocks() = default;
  ~EntryBlocks();
  EntryBlocks(EntryBlocks&& other) noexcept;
  EntryBlocks& operator=(EntryBlocks&& other) noexcept;
  EntryBlocks(const EntryBlocks&) = delete;
  EntryBlocks& operator=(const EntryBlocks&) = delete;

  template <typename... Arguments>
  ScoreData* New(Arguments&&... arguments) {
    if (theBlocks.empty() || theBlocks.back().used == kPerBlock) AddBlock();
    Block& block = theBlocks.back();
    ScoreData* entry = new (block.At(block.used))
        ScoreData(std::forward<Arguments>(arguments)...);
    ++block.used;
    ++theCount;
    return entry;
  }

  // The entries held.
  std::size_t Count() const { return theCount; }

  // Freed blocks kept for reuse at most: 32 MiB.
  static constexpr std::size_t kSpareBlocks = 16;

 private:
  static constexpr std::size_t kBlockBytes = std::size_t(2) << 20;
  static constexpr std::size_t kPerBlock = kBlockBytes / sizeof(ScoreData);

  struct Block {
    void* memory = nullptr;
    std::size_t used = 0;
    ScoreData* At(std::size_t i) const {
      return static_cast<ScoreData*>(memory) + i;
    }
  };

  void AddBlock();
  static void* MapBlock();
  static void Release(Block& block);
  void Clear();

  std::vector<Block> theBlocks;
  std::size_t theCount = 0;
};

#endif
