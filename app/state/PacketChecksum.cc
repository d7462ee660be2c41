/*
 * Hashes the bytes in 1 MiB blocks, then hashes the list of block hashes; each block writes its
 * own two slots, so the order of finishing does not matter.
 */
#include "state/PacketChecksum.hh"

#include <cstdint>
#include <vector>

#include "system/ContentHasher.hh"
#include "system/WorkerPool.hh"

namespace {

constexpr std::size_t kBlock = std::size_t(1) << 20;

}  // namespace

namespace PacketChecksum {

ContentHash Of(std::string_view bytes, WorkerPool* pool) {
  // Rounded up: 2.5 MiB makes 3 blocks, empty input none.
  const std::size_t blocks = (bytes.size() + kBlock - 1) / kBlock;
  std::vector<std::uint64_t> hashes(2 * blocks);
  const auto block = [&](std::size_t b) {
    const std::string_view part = bytes.substr(b * kBlock, kBlock);
    const ContentHash hash = ContentHasher::Of(part.data(), part.size());
    hashes[2 * b] = hash.High();
    hashes[2 * b + 1] = hash.Low();
  };
  WorkerPool::RunOn(pool, blocks, block);
  return ContentHasher::Of(hashes.data(), hashes.size() * sizeof hashes[0]);
}

}  // namespace PacketChecksum
