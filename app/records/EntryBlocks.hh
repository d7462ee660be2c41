// Storage for a run's entry records in large blocks mapped straight from the
// system. Freeing a run then gives its memory back at once: records made by
// the heap on a reading thread and freed on another stay with that
// thread's arena, so memory would grow with the number of threads that ever
// read a file. The records of a run also lie together, which the merge's
// walk through them likes.
//
// The blocks grow: the first holds kFirstBlockBytes, each next one twice
// the one before, up to kBlockBytes. A run of a few hundred entries so
// holds a few pages and not a large block, and what a run holds stays
// within about twice what its entries take, whatever their number: many
// small runs can be read ahead at once.
//
// A block that holds an entry the merged result adopts moves to the result
// with it; the block's other entries are destroyed then.
//
// A freed block is kept for the next run, up to kSpareBytes of them, so
// that many small runs do not map and unmap a block each (a system call
// that every thread of the process waits for), and a large run's memory
// needs no zeroing of fresh pages by the kernel.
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
    if (theBlocks.empty() || theBlocks.back().used == theBlocks.back().Size()) {
      AddBlock(NextBlockBytes());
    }
    Block& block = theBlocks.back();
    ScoreData* entry = new (block.At(block.used))
        ScoreData(std::forward<Arguments>(arguments)...);
    ++block.used;
    ++theCount;
    return entry;
  }

  // The entries held.
  std::size_t Count() const { return theCount; }

  // Room for count more entries, made in place by the caller, on any
  // threads, at Place(0) ... Place(count - 1); Hold(made) then holds the
  // first made of them, which must be all that were made. No entry may be
  // added by New in between. The room lies in large blocks only.
  void Reserve(std::size_t count);
  void* Place(std::size_t i) const {
    const std::size_t at = theRoomUsed + i;
    return theBlocks[theRoomBlock + at / kPerBlock].At(at % kPerBlock);
  }
  void Hold(std::size_t made);

  // The sizes of the first block and of the largest.
  static constexpr std::size_t kFirstBlockBytes = std::size_t(64) << 10;
  static constexpr std::size_t kBlockBytes = std::size_t(2) << 20;
  // Freed blocks kept for reuse at most, 1 GiB: a run freed leaves its
  // blocks for the runs read after it. What is kept never passes what the
  // runs held at once.
  static constexpr std::size_t kSpareBytes = std::size_t(1) << 30;

 private:
  static constexpr std::size_t kPerBlock = kBlockBytes / sizeof(ScoreData);

  struct Block {
    void* memory = nullptr;
    std::size_t used = 0;
    std::size_t bytes = kBlockBytes;
    // The entries it holds.
    std::size_t Size() const { return bytes / sizeof(ScoreData); }
    ScoreData* At(std::size_t i) const {
      return static_cast<ScoreData*>(memory) + i;
    }
  };

  // The size of the block to add next.
  std::size_t NextBlockBytes() const;
  void AddBlock(std::size_t bytes = kBlockBytes);
  static void* MapBlock(std::size_t bytes);
  static void Release(Block& block);
  void Clear();

  std::vector<Block> theBlocks;
  std::size_t theCount = 0;
  // Where the room of Reserve begins: a block and its entries in use.
  std::size_t theRoomBlock = 0;
  std::size_t theRoomUsed = 0;
};

#endif
