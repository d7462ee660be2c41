// The storage of a run's entries: entries made one by one through blocks
// that grow, and many made in place at once after some were made one by
// one, each keeping its own record, in storage used again after a run is
// freed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "records/EntryBlocks.hh"

namespace {

struct BlocksCase {
  std::size_t before;  // made by New first
  std::size_t placed;  // then made in place at once
  std::size_t after;   // then by New again
};

class EntryBlocksCases : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(EntryBlocksCases, EveryEntryKeepsItsOwnRecord) {
  const BlocksCase& c = GetParam();
  // Twice, so that the second round runs in the blocks the first freed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EntryBlocks blocks;
    std::vector<ScoreData*> made;
    std::size_t number = 0;
    for (std::size_t i = 0; i < c.before; ++i, ++number) {
      made.push_back(
          blocks.New(std::to_string(number), double(number), 0.5, false));
    }
    blocks.Reserve(c.placed);
    for (std::size_t i = 0; i < c.placed; ++i, ++number) {
      made.push_back(new (blocks.Place(i)) ScoreData(
          std::to_string(number), double(number), 0.5, false));
    }
    blocks.Hold(c.placed);
    for (std::size_t i = 0; i < c.after; ++i, ++number) {
      made.push_back(
          blocks.New(std::to_string(number), double(number), 0.5, false));
    }
    EXPECT_EQ(blocks.Count(), number);
    EXPECT_EQ(std::set<ScoreData*>(made.begin(), made.end()).size(), number);
    for (std::size_t i = 0; i < made.size(); ++i) {
      ASSERT_EQ(made[i]->theIndex, std::to_string(i)) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryBlocksCases,
                         ::testing::Values(BlocksCase{0, 0, 5},
                                           BlocksCase{5000, 0, 1},
                                           BlocksCase{0, 20000, 3},
                                           BlocksCase{3, 5, 3},
                                           BlocksCase{400, 12000, 400},
                                           BlocksCase{30000, 100, 30000}));

}  // namespace
