// Merging runs keeps only what the merged result lists, and freeing the
// rest changes nothing in the report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "FileData.hh"
#include "ScorerData.hh"
#include "input/ScoreFileParser.hh"
#include "merge/RunBuilder.hh"
#include "merge/RunMerger.hh"

namespace {

// A run with the scorers dose and flux, each with the given index lines.
std::string RunText(const std::string& events, const std::vector<int>& dose,
                    const std::vector<int>& flux) {
  std::string text = "  Number of events processed : " + events + "\n";
  const auto block = [&text](const std::string& name,
                             const std::vector<int>& indices) {
    // The stated count leaves out the SUM ALL line, and each value is the index plus one, so index
    // 7 is written as "index: 7 = 8".
    text += " MultiFunctionalDet: det\n PrimitiveScorer: " + name +
            "\n Number of entries= " + std::to_string(indices.size()) + "\n";
    for (const int index : indices) {
      text += " index: " + std::to_string(index) + " = " +
              std::to_string(index + 1) + " +-(REL) 0.1\n";
    }
    text += " SUM ALL = 3 +- 0.3\n";
  };
  // An empty list leaves the scorer out of the run altogether, instead of writing a block with no
  // index lines.
  if (!dose.empty()) block("dose", dose);
  if (!flux.empty()) block("flux", flux);
  return text;
}

RunRecords Build(const std::string& text) {
  return RunBuilder::Build(ScoreFileParser::Parse("run", text));
}

class RunMergerTest : public ::testing::Test {
 protected:
  // theNEventsSum is static, so it outlives a test; clearing it on both sides keeps one test's
  // event sums out of the next.
  void SetUp() override { ScorerData::theNEventsSum.clear(); }
  void TearDown() override { ScorerData::theNEventsSum.clear(); }
};

TEST_F(RunMergerTest, KeepsOnlyTheRecordsTheMergedResultAdopts) {
  RunMerger merger;
  merger.Add(Build(RunText("10", {0, 1}, {0})));
  // Scorers dose and flux; entries 0, 1, SUM ALL and 0, SUM ALL.
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 5u);

  // These runs list the same bins as the first, so their values are summed in and none of their
  // records is kept.
  for (int i = 0; i < 3; ++i) merger.Add(Build(RunText("10", {0, 1}, {0})));
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 5u);

  merger.Add(Build(RunText("10", {0, 1, 7}, {0})));  // index 7 is adopted
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 6u);

  merger.Add(Build(RunText("10", {0, 1, 7}, {0})));  // and then summed into
  EXPECT_EQ(merger.Records().EntryCount(), 6u);
}

TEST_F(RunMergerTest, KeepsAScorerTheFirstRunLacksWithItsEntries) {
  RunMerger merger;
  // One scorer with two entries, index 0 and SUM ALL. The next run brings flux with 4, 5 and SUM
  // ALL, which makes five; its dose records are not kept.
  merger.Add(Build(RunText("10", {0}, {})));
  merger.Add(Build(RunText("10", {0}, {4, 5})));  // flux is taken over whole
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 5u);
  merger.Add(Build(RunText("10", {0}, {4, 5, 6})));  // and merged into
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 6u);
}

TEST_F(RunMergerTest, ReportIsThatOfAMergeThatFreesNothing) {
  // Each later run adds something new: flux and dose 2 come with the second, dose 3 and flux 5
  // with the third, flux 6 with the fourth.
  const std::vector<std::string> runs = {
      RunText("1000", {0, 1}, {}), RunText("3000", {0, 2}, {4}),
      RunText("2000", {1, 2, 3}, {4, 5}), RunText("500", {3}, {5, 6})};

  RunMerger merger;
  for (const std::string& run : runs) merger.Add(Build(run));
  std::ostringstream freed;
  merger.Result().Print(freed);

  // The second merge must start from the same empty static sums as the first, or the two reports
  // could differ for that reason alone.
  ScorerData::theNEventsSum.clear();
  // The vector holds the records of every run until the report is printed, so nothing the sum
  // refers to is freed early.
  std::vector<RunRecords> all;
  for (const std::string& run : runs) all.push_back(Build(run));
  for (std::size_t i = 1; i < all.size(); ++i) all[0].File() += all[i].File();
  std::ostringstream kept;
  all[0].File().Print(kept);

  EXPECT_EQ(freed.str(), kept.str());
  // Index 6 is only in the last run; finding it shows that the equal reports are not both cut
  // short.
  EXPECT_NE(freed.str().find(" index: 6  = "), std::string::npos);
}

}  // namespace
