// Fresh pages made ready on several threads: what the memory held before
// is what it holds after, whatever part of a page the room begins and ends
// in, written or not.
#include <gtest/gtest.h>

#include <string>

#include "system/FreshPages.hh"
#include "system/WorkerPool.hh"

namespace {

TEST(FreshPages, LeaveTheContentAsItIs) {
  WorkerPool pool(4);
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  const struct {
    std::size_t offset;  // into the string's room
    std::size_t size;
  } cases[] = {
      {0, 0}, {1, 100}, {0, kMiB}, {3, 3 * kMiB + 5}, {4095, 9 * kMiB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.offset + c.size + 64, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>(i * 7 + 1);
    }
    const std::string before = bytes;
    FreshPages::Prepare(&bytes[c.offset], c.size, pool);
    EXPECT_EQ(bytes, before);
    // Room reserved and never written: ready, and then written as ever.
    std::string room;
    room.reserve(c.offset + c.size);
    FreshPages::Prepare(&room[0], c.offset + c.size, pool);
    room.assign(c.offset + c.size, 'x');
    EXPECT_EQ(room, std::string(c.offset + c.size, 'x'));
  }
}

}  // namespace
