// --max-skipped: the forms it takes and the ceiling each sets.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "command/SkipLimit.hh"
#include "system/Errors.hh"

namespace {

// Checks the path from an option's text through Parse to the ceiling for a number of files and the
// exception Check throws one file above it. Shares round down: 5% of 30 files is 1.5 and allows 1.
// A decimal point makes a fraction, so "1.0" allows all 7 files, while a plain count may exceed
// the files there are.
TEST(SkipLimitTest, CountsPercentagesAndFractions) {
  const struct {
    const char* text;
    std::size_t files;
    std::size_t ceiling;
  } cases[] = {
      {"0", 10, 0},    {"3", 10, 3},   {"30", 10, 30}, {"5%", 100, 5},
      {"5%", 30, 1},   {"10%", 30, 3}, {"0.1", 30, 3}, {"0.05", 10, 0},
      {"0.5", 7, 3},   {"100%", 7, 7}, {"1.0", 7, 7},  {"0%", 7, 0},
      {"12.5%", 8, 1}, {"0.", 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<SkipLimit> limit = SkipLimit::Parse(c.text);
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->Ceiling(c.files), c.ceiling);
    EXPECT_NO_THROW(limit->Check(c.ceiling, c.files));
    EXPECT_THROW(limit->Check(c.ceiling + 1, c.files), TooManySkipped);
  }
  // A limit that was never set lets every file be skipped.
  EXPECT_EQ(SkipLimit().Ceiling(12), 12u);
}

TEST(SkipLimitTest, RefusesWhatIsNoLimit) {
  for (const char* text :
       {"", "-1", "x", "3x", "1.5", "101%", "-5%", "%", "nan", "inf", "0x10",
        " 3", "3 ", "1e2", "99999999999999999999999"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(SkipLimit::Parse(text));
  }
}

TEST(SkipLimitTest, TheMessageSaysHowManyAndTheLimit) {
  try {
    // 5% of 20 files allows 1, so 2 are too many.
    SkipLimit::Parse("5%")->Check(2, 20);
    FAIL() << "no error";
  } catch (const TooManySkipped& e) {
    EXPECT_STREQ(e.what(),
                 "2 of 20 input files are bad, more than --max-skipped 5% "
                 "allows; no report written");
  }
}

}  // namespace
