/*
 * Hands out 2 MiB blocks of raw memory for entries and takes them back. AddBlock prefers a block
 * from the spare list that all threads share under a mutex, and maps a new one only when the list
 * is empty. Clear, reached from the destructor and from move assignment, destroys the entries and
 * passes each block to the spare list or back to the system.
 */
#include "merge/EntryBlocks.hh"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace {

// Freed blocks, for any thread's next run; a fixed array, so that keeping
// one never allocates.
std::mutex theSpareMutex;
void* theSpares[EntryBlocks::kSpareBlocks];
std::size_t theSpareCount = 0;

}  // namespace

EntryBlocks::~EntryBlocks() { Clear(); }

EntryBlocks::EntryBlocks(EntryBlocks&& other) noexcept
    : theBlocks(std::move(other.theBlocks)),
      theCount(std::exchange(other.theCount, 0)) {
  other.theBlocks.clear();
}

EntryBlocks& EntryBlocks::operator=(EntryBlocks&& other) noexcept {
  if (this != &other) {
    // A Block has no destructor of its own, so overwriting the vector without this would leak the
    // old memory and leave its entries undestroyed.
    Clear();
    theBlocks = std::move(other.theBlocks);
    other.theBlocks.clear();
    theCount = std::exchange(other.theCount, 0);
  }
  return *this;
}

void EntryBlocks::AddBlock() {
  void* memory = nullptr;
  {
    const std::lock_guard<std::mutex> lock(theSpareMutex);
    if (theSpareCount > 0) memory = theSpares[--theSpareCount];
  }
  // Mapped after the lock is released, so that other threads need not wait for the system call.
  if (memory == nullptr) memory = MapBlock();
  Block block;
  block.memory = memory;
  try {
    theBlocks.push_back(std::move(block));
  } catch (...) {
    // The block is not in theBlocks yet, so nothing else would free it.
    munmap(memory, kBlockBytes);
    throw;
  }
}

void EntryBlocks::Reserve(std::size_t count) {
  if (theBlocks.empty() || theBlocks.back().used == kPerBlock) AddBlock();
  theRoomBlock = theBlocks.size() - 1;
  theRoomUsed = theBlocks.back().used;
  // Rounded up to whole blocks, counted from the current one: with 100 entries a block, 90 used
  // and 25 wanted, (90 + 25 + 99) / 100 gives 2, so one block is added.
  const std::size_t needed = (theRoomUsed + count + kPerBlock - 1) / kPerBlock;
  while (theBlocks.size() - theRoomBlock < needed) AddBlock();
}

void EntryBlocks::Hold(std::size_t made) {
  theCount += made;
  // Fills the blocks in the order Reserve laid them out; in that example 10 entries go to the
  // first and 15 to the next. More than was reserved would run past the last block.
  for (std::size_t b = theRoomBlock; made > 0; ++b) {
    const std::size_t taken = std::min(made, kPerBlock - theBlocks[b].used);
    theBlocks[b].used += taken;
    made -= taken;
  }
}

void* EntryBlocks::MapBlock() {
  // Twice the size, to cut an aligned block out of it, which the kernel can
  // back with one huge page.
  const std::size_t mapped = 2 * kBlockBytes;
  void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(memory);
  // Rounds up to a multiple of the block size, which must be a power of two for the mask. A
  // mapping from 3 to 7 MiB keeps 4 to 6 and gives back 1 MiB at each end.
  const std::uintptr_t aligned =
      (start + kBlockBytes - 1) & ~std::uintptr_t(kBlockBytes - 1);
  if (aligned > start) munmap(memory, aligned - start);
  const std::uintptr_t end = aligned + kBlockBytes;
  if (start + mapped > end)
    munmap(reinterpret_cast<void*>(end), start + mapped - end);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), kBlockBytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void EntryBlocks::Release(Block& block) {
  // Entries are built in place, so their destructors are called by hand, and only for the slots in
  // use; the rest never held an object.
  for (std::size_t i = 0; i < block.used; ++i) {
    block.At(i)->~ScoreData();
  }
  {
    const std::lock_guard<std::mutex> lock(theSpareMutex);
    if (theSpareCount < kSpareBlocks) {
      theSpares[theSpareCount++] = block.memory;
      block.memory = nullptr;
      return;
    }
  }
  munmap(block.memory, kBlockBytes);
  block.memory = nullptr;
}

void EntryBlocks::Clear() {
  for (Block& block : theBlocks) Release(block);
  theBlocks.clear();
  theCount = 0;
}
