// FlatIndex: a key added once keeps the number it was first given, through
// every growth of the table; a key never added is not found; keys whose
// hashes share their home slot (or all of it) are told apart by the keys
// themselves. Checked against a node-based map of the same keys.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <unordered_map>

#include "system/ContentHash.hh"
#include "system/FlatIndex.hh"

namespace {

// Hashes that keep only a few bits of the key, so that many keys share a
// home slot and the search walks past the others.
template <int kBits>
struct FewBits {
  std::size_t operator()(std::uint64_t key) const {
    return static_cast<std::size_t>(key & ((std::uint64_t(1) << kBits) - 1));
  }
};

template <typename Hasher>
void AgreesWithAMap(std::size_t keys, std::uint64_t range) {
  FlatIndex<std::uint64_t, Hasher> index;
  std::unordered_map<std::uint64_t, std::uint32_t> model;
  std::mt19937_64 draw(keys);
  for (std::uint32_t i = 0; i < keys; ++i) {
    const std::uint64_t key = draw() % range;
    const auto [kept, added] = index.Emplace(key, i);
    const auto [want, wantAdded] = model.emplace(key, i);
    ASSERT_EQ(added, wantAdded) << key;
    ASSERT_EQ(*kept, want->second) << key;
  }
  EXPECT_EQ(index.Size(), model.size());
  for (std::uint64_t key = 0; key < range && key < 4 * keys; ++key) {
    const std::uint32_t* found = index.Find(key);
    const auto want = model.find(key);
    if (want == model.end()) {
      EXPECT_EQ(found, nullptr) << key;
    } else {
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(*found, want->second) << key;
    }
  }
}

TEST(FlatIndexTest, KeepsTheFirstNumberOfEachKeyThroughEveryGrowth) {
  // Keys drawn from a range about as large as their number: about a third
  // are drawn again, and half the range is never drawn.
  AgreesWithAMap<std::hash<std::uint64_t>>(20000, 30000);
  AgreesWithAMap<std::hash<std::uint64_t>>(10, 1000);
  AgreesWithAMap<FewBits<4>>(3000, 5000);
  AgreesWithAMap<FewBits<0>>(300, 500);  // every key in one home slot
}

TEST(FlatIndexTest, TellsContentHashesApartByBothHalves) {
  // The hasher takes the low half only: hashes that differ in the high
  // half alone share a home slot.
  FlatIndex<ContentHash, ContentHash::Hasher> index;
  EXPECT_TRUE(index.Empty());
  EXPECT_EQ(index.Find(ContentHash(1, 2)), nullptr);
  for (std::uint32_t high = 0; high < 100; ++high) {
    EXPECT_TRUE(index.Emplace(ContentHash(high, 7), high).second);
  }
  EXPECT_FALSE(index.Emplace(ContentHash(5, 7), 1000).second);
  for (std::uint32_t high = 0; high < 100; ++high) {
    const std::uint32_t* found = index.Find(ContentHash(high, 7));
    ASSERT_NE(found, nullptr) << high;
    EXPECT_EQ(*found, high);
  }
  EXPECT_FALSE(index.Contains(ContentHash(100, 7)));
  EXPECT_FALSE(index.Contains(ContentHash(5, 8)));
  EXPECT_EQ(index.Size(), 100u);
}

}  // namespace
