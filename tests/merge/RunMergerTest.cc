// Merging runs keeps only what the merged result lists, and freeing the
// rest changes nothing in the report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "FileData.hh"
#include "ScorerData.hh"
#include "input/ScoreFileParser.hh"
#include "merge/RunMerger.hh"
#include "records/RunBuilder.hh"
#include "system/WorkerPool.hh"

namespace {

// A run with the scorers dose and flux, each with the given index lines.
std::string RunText(const std::string& events, const std::vector<int>& dose,
                    const std::vector<int>& flux) {
  std::string text = "  Number of events processed : " + events + "\n";
  const auto block = [&text](const std::string& name,
                             const std::vector<int>& indices) {
    text += " MultiFunctionalDet: det\n PrimitiveScorer: " + name +
            "\n Number of entries= " + std::to_string(indices.size()) + "\n";
    for (const int index : indices) {
      text += " index: " + std::to_string(index) + " = " +
              std::to_string(index + 1) + " +-(REL) 0.1\n";
    }
    text += " SUM ALL = 3 +- 0.3\n";
  };
  if (!dose.empty()) block("dose", dose);
  if (!flux.empty()) block("flux", flux);
  return text;
}

RunRecords Build(const std::string& text) {
  return RunBuilder::Build(ScoreFileParser::Parse("run", text));
}

class RunMergerTest : public ::testing::Test {
 protected:
  void SetUp() override { ScorerData::theNEventsSum.clear(); }
  void TearDown() override { ScorerData::theNEventsSum.clear(); }
};

TEST_F(RunMergerTest, KeepsOnlyTheRecordsTheMergedResultAdopts) {
  RunMerger merger;
  merger.Add(Build(RunText("10", {0, 1}, {0})));
  // Scorers dose and flux; entries 0, 1, SUM ALL and 0, SUM ALL.
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 5u);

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
  merger.Add(Build(RunText("10", {0}, {})));
  merger.Add(Build(RunText("10", {0}, {4, 5})));  // flux is taken over whole
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 5u);
  merger.Add(Build(RunText("10", {0}, {4, 5, 6})));  // and merged into
  EXPECT_EQ(merger.Records().ScorerCount(), 2u);
  EXPECT_EQ(merger.Records().EntryCount(), 6u);
}

TEST_F(RunMergerTest, ReportIsThatOfAMergeThatFreesNothing) {
  const std::vector<std::string> runs = {
      RunText("1000", {0, 1}, {}), RunText("3000", {0, 2}, {4}),
      RunText("2000", {1, 2, 3}, {4, 5}), RunText("500", {3}, {5, 6})};

  RunMerger merger;
  for (const std::string& run : runs) merger.Add(Build(run));
  std::ostringstream freed;
  merger.Result().Print(freed);

  ScorerData::theNEventsSum.clear();
  std::vector<RunRecords> all;
  for (const std::string& run : runs) all.push_back(Build(run));
  for (std::size_t i = 1; i < all.size(); ++i) all[0].File() += all[i].File();
  std::ostringstream kept;
  all[0].File().Print(kept);

  EXPECT_EQ(freed.str(), kept.str());
  EXPECT_NE(freed.str().find(" index: 6  = "), std::string::npos);
}

// One scorer of bins 0 to bins - 1, then the bin repeated unless it is -1,
// built as records directly: a reader refuses a block that lists a bin
// twice, the library adds both into the entry the first went to.
RunRecords Grid(int run, int bins, int repeated) {
  RunRecords records;
  ScorerData* scorer = records.NewScorer({"MultiFunctionalDet:", "det"});
  scorer->SetPSName("dose");
  scorer->SetNEvents(100 + run);
  records.File().AddScorerData(scorer);
  const auto add = [&](int bin) {
    scorer->AddScoreData(
        records.NewEntry(std::to_string(bin), 1 + bin % 5 + run,
                         0.01 * (1 + (bin + run) % 7), false),
        true);
  };
  for (int bin = 0; bin < bins; ++bin) add(bin);
  if (repeated >= 0) add(repeated);
  // The library counts the entries it merges as these and one more, as
  // though the last were a SUM ALL line.
  scorer->SetNEntries(static_cast<G4double>(scorer->theScoreDataList.size()) -
                      1);
  return records;
}

TEST_F(RunMergerTest, ExtrasOnThreadsAreThoseOfOneThread) {
  // Large enough to be spread over the threads, and so large that the
  // entries are added in ranges where each goes to an entry of its own.
  // The second run adopts bins n to n + 999 and lists n + 500 twice; the
  // third lists 7 twice; the fourth lists each bin once.
  for (const int n : {20000, 140000}) {
    SCOPED_TRACE(n);
    ScorerData::theNEventsSum.clear();
    const int bins[] = {n, n + 1000, n + 1000, n + 1000};
    const int repeated[] = {-1, n + 500, 7, -1};
    WorkerPool pool(4);
    RunMerger alone;
    RunMerger threaded(&pool);
    for (int run = 0; run < 4; ++run) {
      alone.Add(Grid(run, bins[run], repeated[run]));
      threaded.Add(Grid(run, bins[run], repeated[run]));
    }
    const ScorerData& one = *alone.Result().theScorerDataList.at(0);
    const ScorerData& many = *threaded.Result().theScorerDataList.at(0);
    const std::vector<EntryExtras>* expected = alone.Extras().Of(one);
    const std::vector<EntryExtras>* extras = threaded.Extras().Of(many);
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(extras, nullptr);
    ASSERT_EQ(extras->size(), static_cast<std::size_t>(n + 1000));
    ASSERT_EQ(expected->size(), extras->size());
    for (std::size_t i = 0; i < extras->size(); ++i) {
      ASSERT_EQ((*extras)[i].theRuns, (*expected)[i].theRuns) << i;
      ASSERT_EQ((*extras)[i].theErrorTotSq, (*expected)[i].theErrorTotSq) << i;
    }
    // Bin 7 once in the first, second and fourth runs and twice in the
    // third; n + 500 twice in the second and once in the third and fourth.
    EXPECT_EQ((*extras)[0].theRuns, 4);
    EXPECT_EQ((*extras)[7].theRuns, 5);
    EXPECT_EQ((*extras)[n + 500].theRuns, 4);
    EXPECT_EQ((*extras)[n + 999].theRuns, 3);
  }
}

}  // namespace
