// The repeated-bin check of a block: which texts are one bin, and where the
// bin was first seen, through the whole-number table and the hash table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/IndexBins.hh"

namespace {

struct BinsCase {
  std::vector<const char*> texts;  // the block's index texts, lines 1, 2, ...
  std::vector<std::size_t> first;  // per text, the line first seen; 0: new
  std::vector<const char*> spelling;  // per repeat, the first text seen
};

class IndexBinsCases : public ::testing::TestWithParam<BinsCase> {};

TEST_P(IndexBinsCases, NamesTheFirstLineAndTextOfARepeatedBin) {
  const BinsCase& c = GetParam();
  std::vector<std::string> texts(c.texts.begin(), c.texts.end());
  IndexBins bins;
  bins.Clear(static_cast<G4double>(texts.size()));
  std::size_t repeat = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const IndexBins::Seen* seen = bins.FirstOf(texts[i], i + 1);
    if (c.first[i] == 0) {
      EXPECT_EQ(seen, nullptr) << texts[i];
      continue;
    }
    ASSERT_NE(seen, nullptr) << texts[i];
    EXPECT_EQ(seen->line, c.first[i]) << texts[i];
    EXPECT_EQ(seen->key.Text(), c.spelling[repeat++]) << texts[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexBinsCases,
    ::testing::Values(
        BinsCase{{"1", "2", "1"}, {0, 0, 1}, {"1"}},
        BinsCase{{"5", "5.0", "05", "+5"}, {0, 0, 0, 0}, {}},
        BinsCase{{"1-2", "3-4", "1.0-2e0"}, {0, 0, 1}, {"1-2"}},
        BinsCase{
            {"-0-1", "0-1", "0--0", "0-0"}, {0, 1, 0, 3}, {"-0-1", "0--0"}},
        BinsCase{{"a-b", "a-c", "a-b"}, {0, 0, 1}, {"a-b"}},
        BinsCase{{"1-b", "1.0-b"}, {0, 0}, {}},
        BinsCase{{"7", "x", "7", "x"}, {0, 0, 1, 2}, {"7", "x"}},
        BinsCase{{"1000000", "999999", "1000000"}, {0, 0, 1}, {"1000000"}}));

TEST(IndexBins, KeepsManyRangesApartAndForgetsThemOnClear) {
  // More bins than the table first has room for, so that it grows.
  std::vector<std::string> ranges;
  for (int i = 0; i < 5000; ++i) {
    ranges.push_back(std::to_string(i) + "-" + std::to_string(i + 1));
  }
  const std::string respelled = "2500.0-2501e0";
  IndexBins bins;
  bins.Clear(1);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    ASSERT_EQ(bins.FirstOf(ranges[i], i + 1), nullptr) << ranges[i];
  }
  const IndexBins::Seen* seen = bins.FirstOf(respelled, ranges.size() + 1);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->line, 2501u);
  EXPECT_EQ(seen->key.Text(), "2500-2501");

  bins.Clear(0);
  EXPECT_EQ(bins.FirstOf(ranges[7], 1), nullptr);
  EXPECT_EQ(bins.FirstOf(respelled, 2), nullptr);
  const std::string whole = "12";
  EXPECT_EQ(bins.FirstOf(whole, 3), nullptr);
}

}  // namespace
