// A run's summary: what it keeps does not grow with the run, and does not
// depend on how the run's lines are ordered or its ranges spelled.
#include <gtest/gtest.h>

#include <string>

#include "checks/RunSummary.hh"
#include "input/ScoreFileParser.hh"

namespace {

// A run of one spectrum scorer of n range bins 0.25 wide, written with
// the given printf format for the bounds, the bins in reverse when asked.
std::string Spectrum(int n, const char* format, bool reverse) {
  std::string text =
      "  Number of events processed : 100\n MultiFunctionalDet: det\n"
      " PrimitiveScorer: e\n Number of entries= " +
      std::to_string(n) + "\n";
  for (int k = 0; k < n; ++k) {
    const int i = reverse ? n - 1 - k : k;
    char bounds[96];
    std::snprintf(bounds, sizeof bounds, format, 0.25 * i, 0.25 * i + 0.25);
    // Every fifth bin scored nothing.
    text +=
        std::string(" index: ") + bounds + " = " +
        (i % 5 == 0 ? "0 +-(REL) 0" : std::to_string(1 + i) + " +-(REL) 0.1") +
        "\n";
  }
  return text + " SUM ALL = 7 +- 0.5\n";
}

TEST(RunSummaryTest, KeepsABoundedSampleWhateverTheSpelling) {
  const RunSummary plain = RunSummary::Of(
      ScoreFileParser::Parse("a", Spectrum(1000, "%g-%g", false)));
  const RunSummary spelled = RunSummary::Of(
      ScoreFileParser::Parse("b", Spectrum(1000, "%.9e-%.9e", true)));
  ASSERT_EQ(plain.scorers.size(), 1u);
  const RunSummary::Scorer& a = plain.scorers[0];
  const RunSummary::Scorer& b = spelled.scorers[0];
  EXPECT_EQ(plain.events, 100);
  EXPECT_EQ(a.detector, "det");
  EXPECT_EQ(a.scorer, "e");
  EXPECT_EQ(a.entries, 1000);
  EXPECT_EQ(a.sumAll, 7);
  EXPECT_EQ(a.sumAllError, 0.5);
  ASSERT_EQ(a.sample.size(), RunSummary::kSample);
  EXPECT_EQ(a.contentLow, b.contentLow);
  EXPECT_EQ(a.contentHigh, b.contentHigh);
  ASSERT_EQ(b.sample.size(), a.sample.size());
  for (std::size_t i = 0; i < a.sample.size(); ++i) {
    EXPECT_EQ(a.sample[i].key, b.sample[i].key);
    EXPECT_EQ(a.sample[i].value, b.sample[i].value);
    EXPECT_NE(a.sample[i].value, 0) << "a bin of 0 is not sampled";
    EXPECT_NEAR(a.sample[i].error, 0.1 * a.sample[i].value, 1e-12);
    if (i > 0) {
      EXPECT_LT(a.sample[i - 1].key, a.sample[i].key);
    }
  }
  // Another value anywhere is other content.
  std::string other = Spectrum(1000, "%g-%g", false);
  other.replace(other.find("= 2 +-"), 6, "= 3 +-");
  const RunSummary changed = RunSummary::Of(ScoreFileParser::Parse("c", other));
  EXPECT_NE(changed.scorers[0].contentLow, a.contentLow);
}

}  // namespace
