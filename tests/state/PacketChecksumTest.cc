// The checksum of a merged part, made of the hashes of its blocks on many
// threads: the same whatever the threads, and another wherever a byte
// changes, in the first block, the last or between two.
#include <gtest/gtest.h>

#include <string>

#include "state/PacketChecksum.hh"
#include "system/WorkerPool.hh"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  }
  return bytes;
}

TEST(PacketChecksum, IsTheSameOnAnyThreadsAndChangesWithAnyByte) {
  WorkerPool pool(4);
  const std::size_t sizes[] = {0, 1, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 7};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = Bytes(size);
    const ContentHash alone = PacketChecksum::Of(bytes, nullptr);
    EXPECT_EQ(PacketChecksum::Of(bytes, &pool), alone);
    for (const std::size_t at :
         {std::size_t(0), size / 2, kMiB - 1, kMiB, size - 1}) {
      if (at >= size) continue;
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ 0x10);
      EXPECT_FALSE(PacketChecksum::Of(changed, &pool) == alone) << at;
    }
  }
  // Blocks moved about, each whole: not the same bytes, not the same sum.
  const std::string two = Bytes(2 * kMiB);
  const std::string swapped = two.substr(kMiB) + two.substr(0, kMiB);
  EXPECT_FALSE(PacketChecksum::Of(swapped, &pool) ==
               PacketChecksum::Of(two, &pool));
}

}  // namespace
