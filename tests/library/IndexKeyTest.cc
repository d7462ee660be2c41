// The key of an index text: the bounds a range key holds and the dash that
// splits a range. Which texts are one entry is the table of IndexMatchTest.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "IndexKey.hh"
#include "PositionTable.hh"

namespace {

constexpr std::size_t kNoDash = std::string_view::npos;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct KeyCase {
  const char* text;
  bool range;
  double low;  // for a range
  double high;
};

class IndexKeyOfText : public ::testing::TestWithParam<KeyCase> {};

TEST_P(IndexKeyOfText, HoldsTheBoundsOfANumericRangeOnly) {
  const KeyCase& c = GetParam();
  const IndexKey key(c.text);
  EXPECT_EQ(key.Text(), c.text);
  ASSERT_EQ(key.IsRange(), c.range) << c.text;
  if (c.range) {
    EXPECT_EQ(key.Low(), c.low) << c.text;
    EXPECT_EQ(key.High(), c.high) << c.text;
    // -0 is stored as 0, so that it hashes as 0 does.
    EXPECT_EQ(std::signbit(key.Low()), c.low < 0) << c.text;
    EXPECT_EQ(std::signbit(key.High()), c.high < 0) << c.text;
  } else {
    EXPECT_TRUE(std::isnan(key.Low())) << c.text;
    EXPECT_TRUE(std::isnan(key.High())) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexKeyOfText,
    ::testing::Values(
        KeyCase{"1-2", true, 1, 2}, KeyCase{"-5--3", true, -5, -3},
        KeyCase{"1e-05-2e-05", true, 1e-05, 2e-05},
        KeyCase{"+1-2e0", true, 1, 2}, KeyCase{"-0--0", true, 0, 0},
        KeyCase{"0.1-0.30000000000000004", true, 0.1, 0.30000000000000004},
        KeyCase{"1e400-2", true, kInf, 2}, KeyCase{"5", false, 0, 0},
        KeyCase{"-1", false, 0, 0}, KeyCase{"1-b", false, 0, 0},
        KeyCase{"1-2-3", false, 0, 0}, KeyCase{"inf-1", false, 0, 0},
        KeyCase{"-", false, 0, 0}, KeyCase{"", false, 0, 0}));

TEST(IndexKey, FindsTheDashThatIsNoSignOfTheFirstBoundOrOfAnExponent) {
  const struct {
    const char* text;
    std::size_t dash;
  } cases[] = {{"1-2", 1},        {"-5--3", 2},   {"1e-05-2e-05", 5},
               {"1E-5-2", 4},     {"a-b", 1},     {"-1", kNoDash},
               {"1e-5", kNoDash}, {"-", kNoDash}, {"", kNoDash},
               {"E-1-2", 3},      {"x--y", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(IndexKey::FindRangeSeparator(c.text), c.dash) << c.text;
  }
}

TEST(IndexKey, ViewsItsTextInPlace) {
  const std::string text = "voxel-7";
  const IndexKey key(text);
  EXPECT_EQ(key.Text().data(), text.data());
  EXPECT_EQ(key.Text().size(), text.size());
}

struct Slot {
  std::uint32_t hash = 0;
  std::uint32_t pos1 = 0;
};

TEST(PositionTable, FindsEveryPositionThroughCollisionsAndGrowth) {
  // Keys are positions; only seven hashes, so that probes run long, and
  // enough keys for the table to grow several times.
  const std::uint32_t n = 1000;
  auto hashOf = [](std::uint32_t key) { return key % 7; };
  scoremerge::PositionTable<Slot> table;
  for (std::uint32_t key = 0; key < n; ++key) {
    const std::size_t slot = table.Find(
        hashOf(key), [&](const Slot& s) { return s.pos1 - 1 == key; });
    ASSERT_EQ(table[slot].pos1, 0u) << key;
    table.Insert(slot, {hashOf(key), key + 1});
  }
  for (std::uint32_t key = 0; key < n + 10; ++key) {
    const std::size_t slot = table.Find(
        hashOf(key), [&](const Slot& s) { return s.pos1 - 1 == key; });
    EXPECT_EQ(table[slot].pos1, key < n ? key + 1 : 0u) << key;
  }
  table.Clear(n);
  const std::size_t slot =
      table.Find(hashOf(3), [](const Slot& s) { return s.pos1 == 4; });
  EXPECT_EQ(table[slot].pos1, 0u);
}

}  // namespace
