// Building an entry from its words, turning it into a run total, and
// adding one run's entry into another.
#include <cmath>
#include <limits>

#include "TestSupport.hh"

namespace {

// Checks how a ScoreData entry gets its value, error and weights from the words of a line, how a
// scorer turns the value into a run total, and how += folds one run's entry into another. The
// parameterized constructor test takes its rows from ConstructorCase; the later tests build
// entries from the same kind of line and then scale or add them. Errors such as 0.25 and 0.125 are
// exact in binary, which lets the sums be compared with plain equality.
struct ConstructorCase {
  const char* line;
  bool sumAll;
  const char* index;
  // The last two are score / error² and 1 / error². For score 2 and relative error 0.25 the error
  // is 0.5, giving 2 / 0.25 = 8 and 1 / 0.25 = 4.
  long double score, error, divideError, invError2;
};

class ScoreDataConstructor
    : public LibraryTest,
      public ::testing::WithParamInterface<ConstructorCase> {};

TEST_P(ScoreDataConstructor, ReadsWordsOneThreeAndFive) {
  const ConstructorCase& c = GetParam();
  ScoreData entry(Words(c.line), c.sumAll);
  EXPECT_EQ(entry.GetIndex(), c.index);
  EXPECT_EQ(entry.GetScore(), c.score);
  // Before any scorer multiplies it, the total equals the plain score.
  EXPECT_EQ(entry.GetScoreTot(), c.score);
  EXPECT_EQ(entry.GetScoreSq(), c.score * c.score);
  EXPECT_EQ(entry.GetScoreError(), c.error);
  EXPECT_EQ(entry.theScoreDivideError, c.divideError);
  EXPECT_EQ(entry.theInvErrorExp2, c.invError2);
  EXPECT_EQ(entry.theNFiles, 1);
  EXPECT_EQ(entry.theIsSumAll, c.sumAll);
  EXPECT_EQ(entry.theScorerData, nullptr);
  EXPECT_EQ(entry.theNEvents, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreDataConstructor,
    ::testing::Values(
        ConstructorCase{"index: 7 = 2 +-(REL) 0.25", false, "7", 2, 0.5, 8, 4},
        // Word 5 is the absolute error on a SUM ALL line; word 1 is unread.
        ConstructorCase{"index: 7 = 2 +-(REL) 0.25", true, "SUM ALL", 2, 0.25,
                        32, 16},
        ConstructorCase{"SUM ALL = 2 +- 0.25", true, "SUM ALL", 2, 0.25, 32,
                        16},
        // A zero relative error, or one that is no number, weighs nothing.
        ConstructorCase{"index: 1 = 3 +-(REL) 0", false, "1", 3, 0, 0, 0},
        ConstructorCase{"index: 1 = 3 +-(REL) --", false, "1", 3, 0, 0, 0},
        // Longest numeric prefix, as strtod reads it.
        ConstructorCase{"index: 1-2 = 1.5e0x +-(REL) 2abc", false, "1-2", 1.5,
                        3, 1.5L / 9, 1.L / 9},
        // Short word lists read the missing words as empty texts.
        ConstructorCase{"index: 4 =", false, "4", 0, 0, 0, 0},
        ConstructorCase{"", false, "", 0, 0, 0, 0}));

// An infinite or NaN word must survive parsing, and a NaN error must reach both weights instead of
// being treated like a zero error, which weighs nothing.
TEST_F(LibraryTest, InfAndNanWordsGiveInfAndNan) {
  ScoreData infValue(Words("index: 1 = inf +-(REL) 0.1"), false);
  EXPECT_TRUE(std::isinf(infValue.GetScore()));
  ScoreData nanError(Words("index: 1 = 2 +-(REL) nan"), false);
  EXPECT_TRUE(std::isnan(nanError.GetScoreError()));
  EXPECT_TRUE(std::isnan(nanError.theScoreDivideError));
  EXPECT_TRUE(std::isnan(nanError.theInvErrorExp2));
}

TEST_F(LibraryTest, MultiplyByNEventsUsesTheUntruncatedCount) {
  ScorerData* scorer = MakeScorer("det", "dose", 2500.9, {});
  ScoreData entry(Words("index: 7 = 2 +-(REL) 0.25"), false);
  // Passing true makes the scorer multiply the total by its event count as it takes the entry.
  scorer->AddScoreData(&entry, true);
  EXPECT_EQ(entry.GetScoreTot(), 2.L * 2500.9);
  // The entry keeps a whole number, while the product above used 2500.9; multiplying by the stored
  // count would give 5000 instead of 5001.8.
  EXPECT_EQ(entry.theNEvents, 2500);
  EXPECT_EQ(entry.theScorerData, scorer);
  // Each call multiplies again.
  entry.MultiplyByNEvents();
  EXPECT_EQ(entry.GetScoreTot(), 2.L * 2500.9 * 2500.9);
}

// Converting an out-of-range or NaN double to int is undefined in C++, so the count has to be
// clamped first: to the nearer int limit, or to 0 for NaN.
TEST_F(LibraryTest, EventCountsOutsideIntSaturate) {
  for (G4double n : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
    ScorerData* scorer = MakeScorer("det", "dose", n, {});
    ScoreData entry(Words("index: 7 = 2 +-(REL) 0.25"), false);
    scorer->AddScoreData(&entry, true);
    const int expected = std::isnan(n) ? 0
                         : n > 0       ? std::numeric_limits<int>::max()
                                       : std::numeric_limits<int>::min();
    EXPECT_EQ(entry.theNEvents, expected) << n;
  }
}

TEST_F(LibraryTest, AccumulationBuildsTheSums) {
  ScoreData first(Words("index: 3 = 2 +-(REL) 0.125"), false);
  ScoreData second(Words("index: 3 = 4 +-(REL) 0.0625"), false);
  // Totals as after runs of 1000 and 3000 events: 2 * 1000 and 4 * 3000.
  first.theScoreTot = 2000;
  second.theScoreTot = 12000;
  ScoreData copy = (first += second);
  EXPECT_EQ(first.GetScoreTot(), 14000);
  EXPECT_EQ(first.GetScore(), 6);
  EXPECT_EQ(first.GetScoreSq(), 20);
  // Both errors are 0.25, so each weight is 16: 2 * 16 + 4 * 16 = 96, and the weights sum to 32.
  EXPECT_EQ(first.theScoreDivideError, 96);
  EXPECT_EQ(first.theInvErrorExp2, 32);
  EXPECT_EQ(first.theNFiles, 2);
  EXPECT_EQ(first.GetScoreError(), 0.25);
  EXPECT_EQ(copy.GetScoreTot(), 14000);
  EXPECT_EQ(copy.theInvErrorExp2, 32);
  // The other entry is only read.
  EXPECT_EQ(second.GetScore(), 4);
  EXPECT_EQ(second.theNFiles, 1);
}

TEST_F(LibraryTest, ZeroErrorRunAddsValuesButNoWeight) {
  ScoreData first(Words("index: 3 = 2 +-(REL) 0.125"), false);
  ScoreData exact(Words("index: 3 = 5 +-(REL) 0"), false);
  first += exact;
  EXPECT_EQ(first.GetScore(), 7);
  EXPECT_EQ(first.GetScoreSq(), 29);
  EXPECT_EQ(first.GetScoreTot(), 7);
  EXPECT_EQ(first.theNFiles, 2);
  // Still 2 / 0.25² from the first run alone; dividing by the zero error would have made this
  // infinite.
  EXPECT_EQ(first.theScoreDivideError, 32);
  EXPECT_EQ(first.theInvErrorExp2, 16);
}

TEST_F(LibraryTest, AddingIntoItselfReadsTheUpdatedValueSum) {
  ScoreData entry(Words("index: 3 = 2 +-(REL) 0.125"), false);
  entry += entry;
  EXPECT_EQ(entry.GetScore(), 4);
  EXPECT_EQ(entry.GetScoreTot(), 4);
  // The weighting step sees the value sum already doubled: 32 + 4 / 0.0625.
  EXPECT_EQ(entry.theScoreDivideError, 96);
  EXPECT_EQ(entry.theInvErrorExp2, 32);
}

}  // namespace
