// The repeated-bin check of a block: which texts are one bin, and where the
// bin was first seen, through the whole-number table and the hash table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "IndexKey.hh"
#include "input/IndexBins.hh"
#include "input/RunProfile.hh"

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
        BinsCase{{"1000000", "999999", "1000000"}, {0, 0, 1}, {"1000000"}},
        // Ranges in ascending order are kept without the table until one
        // comes out of order: repeats of any earlier bin are still found.
        BinsCase{{"1-2", "2-3", "3-4", "1.0-2"}, {0, 0, 0, 1}, {"1-2"}},
        BinsCase{{"3-4", "1-2", "3-4"}, {0, 0, 1}, {"3-4"}},
        BinsCase{{"1-2", "1-3", "1-3.0"}, {0, 0, 2}, {"1-3"}},
        BinsCase{{"1-2", "a-b", "2-3", "a-b", "2-3", "1-2"},
                 {0, 0, 0, 2, 3, 1},
                 {"a-b", "2-3", "1-2"}},
        BinsCase{{"5-6", "4-5", "6-7", "4.0-5"}, {0, 0, 0, 2}, {"4-5"}}));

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

// The reader hands each text over in a buffer that it then reuses: the
// bins keep copies, across chunks and for a text longer than a chunk, and
// a key worked out beforehand finds the same bins as the text.
TEST(IndexBins, KeepsCopiesOfTextsReadThroughAReusedBuffer) {
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    texts.push_back(std::to_string(i) + ".5-" + std::to_string(i + 1) +
                    ".25000000000000000000");
  }
  texts.push_back(std::string(100000, 'y'));
  texts.push_back("tail-bin");
  IndexBins bins;
  bins.Clear(1);
  std::string buffer;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    buffer = texts[i];
    const IndexBins::Key key = IndexBins::KeyOf(buffer);
    ASSERT_EQ(
        i % 2 == 0 ? bins.FirstOf(key, i + 1) : bins.FirstOf(buffer, i + 1),
        nullptr)
        << i;
    buffer.assign(buffer.size(), '#');
  }
  for (const std::size_t i : {std::size_t(0), std::size_t(1777),
                              texts.size() - 2, texts.size() - 1}) {
    buffer = texts[i];
    const IndexBins::Seen* seen = bins.FirstOf(IndexBins::KeyOf(buffer), 9999);
    ASSERT_NE(seen, nullptr) << i;
    EXPECT_EQ(seen->line, i + 1);
    EXPECT_EQ(seen->key.Text(), texts[i]) << i;
  }
}

// A run of bins taken at once (whole numbers or ranges, each ascending, as
// the scan of a large file finds them) is taken only when its first bin is
// above every bin of its kind before it, so that none can be a repeat; then
// its bins are found as FirstOf would have recorded them, line by line.
TEST(IndexBins, TakesAnAscendingRunAtOnceOnlyAboveTheBinsBefore) {
  const struct {
    const char* name;
    std::vector<const char*> before;  // lines 1, 2, ... through FirstOf
    std::vector<const char*> run;     // taken from the next line on
    bool taken;
    const char* probe;  // looked up after, at the next line
    std::size_t first;  // the line FirstOf names for it, 0 for none
    const char* text;   // and the text it was first seen with
  } cases[] = {
      {"cells into an empty block", {}, {"3", "4", "7"}, true, "4", 2, "4"},
      {"cells above the block's", {"5"}, {"6", "8"}, true, "5", 1, "5"},
      {"cells from the block's largest on",
       {"5"},
       {"5", "6"},
       false,
       "6",
       0,
       ""},
      {"cells below the block's largest", {"9"}, {"2", "3"}, false, "2", 0, ""},
      {"ranges above the block's",
       {"1-2"},
       {"2-3", "3-4"},
       true,
       "3.0-4",
       3,
       "3-4"},
      {"ranges below the block's last", {"2-3"}, {"1-2"}, false, "1-2", 0, ""},
      {"ranges once they came out of order",
       {"3-4", "1-2"},
       {"5-6"},
       false,
       "5-6",
       0,
       ""},
      {"ranges beside cells", {"7"}, {"1-2", "2-3"}, true, "2-3", 3, "2-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexBins bins;
    bins.Clear(10);
    std::size_t line = 0;
    for (const char* text : c.before) {
      ASSERT_EQ(bins.FirstOf(std::string(text), ++line), nullptr);
    }
    std::vector<std::uint32_t> values;
    std::vector<IndexBins::Range> ranges;
    std::vector<char> texts;
    for (const char* text : c.run) {
      const IndexBins::Key key = IndexBins::KeyOf(text);
      if (key.whole >= 0) {
        values.push_back(static_cast<std::uint32_t>(key.whole));
        continue;
      }
      ranges.push_back({static_cast<std::uint32_t>(texts.size()),
                        static_cast<std::uint32_t>(key.text.size()), key.low,
                        key.high});
      texts.insert(texts.end(), key.text.begin(), key.text.end());
    }
    const bool taken =
        values.empty()
            ? bins.TakeRanges(texts, ranges.data(), ranges.size(), line + 1)
            : bins.TakeWholes(values.data(), values.size(), line + 1);
    EXPECT_EQ(taken, c.taken);
    // The texts were moved away when taken, and must not be needed here.
    texts.assign(texts.size(), '#');
    line += c.run.size();
    // A repeat of a whole number is named by the text it is looked up with,
    // which must outlive the answer.
    const std::string probe(c.probe);
    const IndexBins::Seen* seen = bins.FirstOf(probe, line + 1);
    if (c.first == 0) {
      EXPECT_EQ(seen, nullptr);
      continue;
    }
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->line, c.first);
    EXPECT_EQ(seen->key.Text(), c.text);
  }
}

// A block's profile counts every plain whole number as a cell, those of
// seven digits and more too, which the bins keep among the others: a grid
// of more than a million cells is judged by its real size.
TEST(RunProfile, CountsCellsOfEveryLength) {
  const std::vector<std::string> texts = {
      "0", "999999", "1000000", "2000001", "01000000", "1.5-2", "cell"};
  IndexBins bins;
  bins.Clear(static_cast<G4double>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(bins.FirstOf(texts[i], i + 1), nullptr) << texts[i];
  }
  RunProfile profile;
  profile.AddBlock(bins, texts.size());
  ASSERT_EQ(profile.Blocks().size(), 1u);
  const RunProfile::Block& block = profile.Blocks()[0];
  EXPECT_EQ(block.cells, 4u);  // not 01000000, 1.5-2 nor cell
  EXPECT_EQ(block.cellsEnd, 2000002u);
  EXPECT_EQ(block.ranges.size(), 1u);
}

}  // namespace

namespace {

TEST(IndexBins, AKeyIsTheLibrarysKeyOfTheText) {
  // Ranges of bounds of every spelling, and texts that are almost ranges:
  // each must have the bounds and hash that the library's key gives.
  std::mt19937_64 random(11);
  const char* const bounds[] = {"0",
                                "-0",
                                "+1",
                                "12.5",
                                "1.25e+01",
                                "1e-05",
                                ".5",
                                "5.",
                                "-5",
                                "1e22",
                                "1e23",
                                "0x10",
                                "inf",
                                "nan",
                                "1e",
                                "b",
                                "",
                                "1e400",
                                "123456789012345678",
                                "-.5E-3"};
  std::vector<std::string> texts = {"-5--3", "1e-05-2e-05", "1--3", "-",  "--",
                                    "1-",    "-1",          "7",    "012"};
  for (const char* low : bounds) {
    for (const char* high : bounds) {
      texts.push_back(std::string(low) + "-" + high);
    }
  }
  for (int i = 0; i < 20000; ++i) {
    char text[80];
    const double low =
        std::ldexp(double(random() % 100000), -int(random() % 40));
    std::snprintf(text, sizeof text, random() % 2 ? "%.9e-%.9e" : "%.17g-%g",
                  low, low * 1.5);
    texts.push_back(text);
  }
  std::size_t ranges = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const IndexBins::Key key = IndexBins::KeyOf(text);
    if (key.whole >= 0) continue;
    const IndexKey expected(text);
    ASSERT_EQ(key.IsRange(), expected.IsRange());
    if (!key.IsRange()) continue;
    ++ranges;
    const G4double low = expected.Low();
    const G4double high = expected.High();
    EXPECT_EQ(std::memcmp(&key.low, &low, sizeof low), 0);
    EXPECT_EQ(std::memcmp(&key.high, &high, sizeof high), 0);
    EXPECT_EQ(key.hash, static_cast<std::uint32_t>(expected.Hash() >> 32));
    EXPECT_TRUE(key.Of() == expected);
  }
  EXPECT_GT(ranges, 20000u);
}

}  // namespace
