// The verdicts on a merged result's entries, judged once in ranges on a
// pool's threads, are each entry's own verdict, whatever the threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "FileData.hh"
#include "FloatBits.hh"
#include "GeneratedRuns.hh"
#include "ScorerData.hh"
#include "checks/ConvergenceCheck.hh"
#include "checks/ConvergenceVerdicts.hh"
#include "input/ScoreFileParser.hh"
#include "merge/MergedCheckpoints.hh"
#include "merge/RunMerger.hh"
#include "records/RunBuilder.hh"
#include "system/WorkerPool.hh"

namespace {

class ConvergenceVerdictsTest : public ::testing::Test {
 protected:
  void SetUp() override { ScorerData::theNEventsSum.clear(); }
  void TearDown() override { ScorerData::theNEventsSum.clear(); }
};

void ExpectSame(const ConvergenceCheck::Verdict& got,
                const ConvergenceCheck::Verdict& expected, std::size_t i) {
  EXPECT_EQ(got.failing, expected.failing) << i;
  const double gotNumbers[] = {got.relativeError, got.slope,
                               got.vov,           got.figureOfMerit,
                               got.eventsNeeded,  got.runsNeeded};
  const double expectedNumbers[] = {
      expected.relativeError, expected.slope,        expected.vov,
      expected.figureOfMerit, expected.eventsNeeded, expected.runsNeeded};
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_TRUE(SameBits(gotNumbers[k], expectedNumbers[k]))
        << "entry " << i << " number " << k << ": " << gotNumbers[k] << " for "
        << expectedNumbers[k];
  }
}

TEST_F(ConvergenceVerdictsTest, EachEntrysVerdictOnAnyThreads) {
  // 20 runs in groups of 2; scorers of 21,000, 8,400 and 3,500 bins, the
  // last only in the later runs, so that the first spans several ranges
  // of entries, and bins some runs lack or that scored nothing (no error).
  RunMerger merger;
  merger.KeepCheckpoints();
  int run = 0;
  for (const std::string& text : GeneratedRuns(20, 5, 700)) {
    merger.Add(RunBuilder::Build(
        ScoreFileParser::Parse("run" + std::to_string(run++), text)));
  }
  const FileData& merged = merger.Result();
  ASSERT_EQ(merged.theScorerDataList.size(), 3u);
  MergedCheckpoints checkpoints = *merger.Checkpoints();
  // A scorer whose history is not known here has no verdicts.
  const ScorerData& unknown = *merged.theScorerDataList[1];
  checkpoints.MakeUnknown(unknown);
  const ConvergenceCheck check(0.1, 0.05, 5000);

  WorkerPool pool(4);
  const ConvergenceVerdicts alone(merged, checkpoints, check);
  const ConvergenceVerdicts threaded(merged, checkpoints, check, &pool);
  EXPECT_EQ(&threaded.Check(), &check);
  EXPECT_EQ(alone.Of(unknown), nullptr);
  EXPECT_EQ(threaded.Of(unknown), nullptr);
  std::size_t judged = 0, scored = 0;
  for (const ScorerData* scorer : merged.theScorerDataList) {
    if (scorer == &unknown) continue;
    SCOPED_TRACE(scorer->thePSName);
    const ScorerCheckpoints* history = checkpoints.Of(*scorer);
    ASSERT_NE(history, nullptr);
    for (const ConvergenceVerdicts* verdicts : {&alone, &threaded}) {
      const ConvergenceVerdicts::Verdicts* of = verdicts->Of(*scorer);
      ASSERT_NE(of, nullptr);
      ASSERT_EQ(of->size(), scorer->theScoreDataList.size());
      for (std::size_t i = 0; i < of->size(); ++i) {
        ExpectSame((*of)[i], check.Judge(*history, i), i);
        if (!std::isnan((*of)[i].relativeError)) ++scored;
      }
      judged += of->size();
    }
  }
  // Every entry of the two scorers judged twice, most of them scored.
  EXPECT_GT(judged, 2u * 21000);
  EXPECT_GT(scored, judged / 2);
  EXPECT_LT(scored, judged);
}

}  // namespace
