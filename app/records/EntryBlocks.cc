#include "records/EntryBlocks.hh"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>

#include "records/SpareTexts.hh"

namespace {

// The block sizes: kFirstBlockBytes times 1, 2, 4, ..., kBlockBytes.
constexpr std::size_t SizeClasses() {
  std::size_t classes = 1;
  while ((EntryBlocks::kFirstBlockBytes << (classes - 1)) <
         EntryBlocks::kBlockBytes) {
    ++classes;
  }
  return classes;
}
constexpr std::size_t kClasses = SizeClasses();

std::size_t ClassOf(std::size_t bytes) {
  std::size_t c = 0;
  while ((EntryBlocks::kFirstBlockBytes << c) < bytes) ++c;
  return c;
}

// Freed blocks, for any thread's next run, by size: each a list linked
// through the blocks' own first bytes, so that keeping one never
// allocates.
std::mutex theSpareMutex;
void* theSpares[kClasses] = {};
std::size_t theSpareBytes = 0;

}  // namespace

EntryBlocks::~EntryBlocks() { Clear(); }

EntryBlocks::EntryBlocks(EntryBlocks&& other) noexcept
    : theBlocks(std::move(other.theBlocks)),
      theCount(std::exchange(other.theCount, 0)) {
  other.theBlocks.clear();
}

EntryBlocks& EntryBlocks::operator=(EntryBlocks&& other) noexcept {
  if (this != &other) {
    Clear();
    theBlocks = std::move(other.theBlocks);
    other.theBlocks.clear();
    theCount = std::exchange(other.theCount, 0);
  }
  return *this;
}

std::size_t EntryBlocks::NextBlockBytes() const {
  if (theBlocks.empty()) return kFirstBlockBytes;
  const std::size_t last = theBlocks.back().bytes;
  return last < kBlockBytes ? 2 * last : kBlockBytes;
}

void EntryBlocks::AddBlock(std::size_t bytes) {
  void* memory = nullptr;
  const std::size_t c = ClassOf(bytes);
  {
    const std::lock_guard<std::mutex> lock(theSpareMutex);
    if (theSpares[c] != nullptr) {
      memory = theSpares[c];
      theSpares[c] = *static_cast<void**>(memory);
      theSpareBytes -= bytes;
    }
  }
  if (memory == nullptr) memory = MapBlock(bytes);
  Block block;
  block.memory = memory;
  block.bytes = bytes;
  try {
    theBlocks.push_back(block);
  } catch (...) {
    Release(block);
    throw;
  }
}

void EntryBlocks::Reserve(std::size_t count) {
  if (theBlocks.empty() || theBlocks.back().bytes != kBlockBytes ||
      theBlocks.back().used == kPerBlock) {
    AddBlock(kBlockBytes);
  }
  theRoomBlock = theBlocks.size() - 1;
  theRoomUsed = theBlocks.back().used;
  const std::size_t needed = (theRoomUsed + count + kPerBlock - 1) / kPerBlock;
  while (theBlocks.size() - theRoomBlock < needed) AddBlock(kBlockBytes);
}

void EntryBlocks::Hold(std::size_t made) {
  theCount += made;
  for (std::size_t b = theRoomBlock; made > 0; ++b) {
    const std::size_t taken = std::min(made, kPerBlock - theBlocks[b].used);
    theBlocks[b].used += taken;
    made -= taken;
  }
}

void* EntryBlocks::MapBlock(std::size_t bytes) {
  // Plain pages, not a huge page a block: a huge page is zeroed whole at its
  // first touch, and where the memory is a virtual machine's that the host
  // backs on demand, that fault costs far more than the small pages it
  // stands for (2 GiB of blocks: 5 to 17 s of faults against 1.1 s).
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return memory;
}

void EntryBlocks::Release(Block& block) {
  {
    // Long index texts keep their heap room for the records made next.
    SpareTexts::Giver texts;
    for (std::size_t i = 0; i < block.used; ++i) {
      texts.Take(*block.At(i));
      block.At(i)->~ScoreData();
    }
  }
  {
    const std::lock_guard<std::mutex> lock(theSpareMutex);
    const std::size_t c = ClassOf(block.bytes);
    if (theSpareBytes + block.bytes <= kSpareBytes) {
      *static_cast<void**>(block.memory) = theSpares[c];
      theSpares[c] = block.memory;
      theSpareBytes += block.bytes;
      block.memory = nullptr;
      return;
    }
  }
  munmap(block.memory, block.bytes);
  block.memory = nullptr;
}

void EntryBlocks::Clear() {
  for (Block& block : theBlocks) Release(block);
  theBlocks.clear();
  theCount = 0;
}
