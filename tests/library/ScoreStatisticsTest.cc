// The statistics of an entry as numbers, at full precision, and how they
// read the event totals.
#include <cmath>
#include <limits>

#include "ScoreStatistics.hh"
#include "TestSupport.hh"

namespace {

// Checks ScoreStatistics, which derives the mean, dispersion and weighted average of an entry from
// its accumulated sums and from the event totals. Merged builds one scorer per run and folds the
// later ones into the first, so a test sees the entry as it stands after a merge. The totals live
// in the static ScorerData::theNEventsSum, keyed by primitive scorer name, and building a scorer
// adds to them. A test that merges several independent cases therefore has to clear that map
// between them.
class Statistics : public LibraryTest {
 protected:
  // The first run's indexed entry after every run of one scorer is merged
  // into it; each run is (events, entry line) and a SUM ALL line.
  ScoreData* Merged(const std::vector<std::pair<G4double, std::string>>& runs) {
    ScorerData* first = nullptr;
    for (const auto& [nEvents, line] : runs) {
      ScorerData* scorer =
          MakeScorer("phantom", "dose", nEvents, {line, "SUM ALL = 1 +- 0.5"});
      if (first == nullptr) {
        first = scorer;
      } else {
        *first += *scorer;
      }
    }
    return first->theScoreDataList.at(0);
  }
};

TEST_F(Statistics, TwoRunExampleAtFullPrecision) {
  const ScoreStatistics s(*Merged({{1000, "index: 3 = 2 +-(REL) 0.125"},
                                   {3000, "index: 3 = 4 +-(REL) 0.0625"}}));
  EXPECT_EQ(s.theNFiles, 2);
  EXPECT_EQ(s.theNEvents, 4000);
  // (2 * 1000 + 4 * 3000) / 4000 = 3.5 weighs the runs by their events; the plain average is (2 +
  // 4) / 2 = 3 and the variance 20 / 2 - 3² = 1.
  EXPECT_EQ(s.theMean, 3.5);
  EXPECT_EQ(s.theAverage, 3);
  EXPECT_EQ(s.theVariance, 1);
  EXPECT_EQ(s.theDispersion, 1);
  EXPECT_DOUBLE_EQ(s.theRelError, 1 / 3.5);
  // 96 / 32, the sum of value / error² over the sum of 1 / error².
  EXPECT_EQ(s.theWeighted, 3);
  EXPECT_DOUBLE_EQ(s.theWeightedRelError, 1 / std::sqrt(32.) / 3);
}

// A single run has no spread to measure, so its relative error is NaN unless the value is 0;
// entries without weights must give 0, not 0 / 0. The five equal runs of 1.3, whose square is not
// exact in binary, must still show no dispersion.
TEST_F(Statistics, CasesWithoutDispersionOrWeights) {
  struct Case {
    const char* name;
    std::vector<std::pair<G4double, std::string>> runs;
    bool relErrorIsNan;
    double relError, weighted, weightedRelError, weightedError;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"single run",
       {{10, "index: 1 = 2 +-(REL) 0.1"}},
       true,
       nan,
       2,
       0.1,
       0.2},
      {"single run of zero",
       {{10, "index: 1 = 0 +-(REL) 0.1"}},
       false,
       0,
       0,
       0,
       0},
      {"zero errors",
       {{10, "index: 1 = 2 +-(REL) 0"}, {30, "index: 1 = 4 +-(REL) 0"}},
       false,
       std::sqrt(1.) / 3.5,
       0,
       0,
       0},
      {"equal runs",
       {{1000, "index: 1 = 1.3 +-(REL) 0.1"},
        {1000, "index: 1 = 1.3 +-(REL) 0.1"},
        {1000, "index: 1 = 1.3 +-(REL) 0.1"},
        {1000, "index: 1 = 1.3 +-(REL) 0.1"},
        {1000, "index: 1 = 1.3 +-(REL) 0.1"}},
       false,
       0,
       1.3,
       0.1 / std::sqrt(5.),
       0.13 / std::sqrt(5.)},
      // A weighted average of exactly 0 has the error of its weights (100
      // each); the report's relative errors of a 0 stay 0.
      {"values that cancel",
       {{1000, "index: 1 = 1 +-(REL) 0.1"},
        {1000, "index: 1 = -1 +-(REL) 0.1"}},
       false,
       0,
       0,
       0,
       1 / std::sqrt(200.)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases book under "dose". Without this the zero errors case would divide its 140 by 60
    // events instead of 40 and miss the mean of 3.5.
    ScorerData::theNEventsSum.clear();
    const ScoreStatistics s(*Merged(c.runs));
    if (c.relErrorIsNan) {
      EXPECT_TRUE(std::isnan(s.theRelError));
    } else {
      EXPECT_DOUBLE_EQ(s.theRelError, c.relError);
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(s.theWeighted), c.weighted);
    EXPECT_NEAR(s.theWeightedRelError, c.weightedRelError, 1e-15);
    EXPECT_NEAR(s.theWeightedError, c.weightedError, 1e-15);
  }
}

// Computing statistics must look the name up without inserting it, whereas Print does add an entry
// to the map. No events were booked, so the mean is 2 / 0, infinity.
TEST_F(Statistics, ReadsTheEventTotalsWithoutBookingANameOnlyTheReportDoes) {
  ScorerData scorer(Words("MultiFunctionalDet: phantom"));
  scorer.SetPSName("unbooked");
  ScoreData entry(Words("index: 1 = 2 +-(REL) 0.1"), false);
  scorer.AddScoreData(&entry, false);
  const ScoreStatistics s(entry);
  EXPECT_EQ(s.theNEvents, 0);
  EXPECT_TRUE(std::isinf(s.theMean));
  EXPECT_EQ(ScorerData::theNEventsSum.count("unbooked"), 0u);
  std::ostringstream out;
  entry.Print(out);
  EXPECT_EQ(ScorerData::theNEventsSum.count("unbooked"), 1u);
}

TEST_F(Statistics, EntryWithoutOwnerCountsItsOwnRunsAndTheUnnamedTotal) {
  ScoreData entry(Words("index: 1 = 2 +-(REL) 0.125"), false);
  // No scorer multiplied these entries, so the total is just 2 + 4 = 6, and over the 4 events set
  // below the mean is 1.5.
  entry += ScoreData(Words("index: 1 = 4 +-(REL) 0.0625"), false);
  ScorerData::theNEventsSum[""] = 4;
  const ScoreStatistics s(entry);
  EXPECT_EQ(s.theNFiles, 2);
  EXPECT_EQ(s.theNEvents, 4);
  EXPECT_EQ(s.theAverage, 3);
  EXPECT_EQ(s.theMean, 1.5);
}

// The squares, about 1e-400 and 1e310, fall outside the range of a double, so an intermediate
// result narrowed to double would turn into 0 or infinity.
TEST_F(Statistics, ExtremeMagnitudesKeepTheirDispersionAndWeightedError) {
  // Two runs of v and 2v at 10 % over equal events: dispersion v / 2, so
  // the relative error is 1/3; the weighted error over the weighted
  // average 1.2 v is 0.1 v / sqrt(1.25) / 1.2 v.
  const struct {
    const char* name;
    const char* first;
    const char* second;
    double value;
  } cases[] = {
      {"tiny", "index: 1 = 1e-200 +-(REL) 0.1", "index: 1 = 2e-200 +-(REL) 0.1",
       1e-200},
      {"huge", "index: 1 = 1e155 +-(REL) 0.1", "index: 1 = 2e155 +-(REL) 0.1",
       1e155},
      {"normal", "index: 1 = 1 +-(REL) 0.1", "index: 1 = 2 +-(REL) 0.1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScorerData::theNEventsSum.clear();
    const ScoreStatistics s(*Merged({{1000, c.first}, {1000, c.second}}));
    // Dividing by the expected size makes the tolerance relative; an absolute 1e-15 would accept
    // any tiny result, even 0.
    EXPECT_NEAR(s.theDispersion / (c.value / 2), 1, 1e-15);
    EXPECT_NEAR(s.theRelError, 1. / 3, 1e-15);
    EXPECT_NEAR(static_cast<double>(s.theWeighted) / (1.2 * c.value), 1, 1e-15);
    EXPECT_NEAR(s.theWeightedRelError, 0.1 / std::sqrt(1.25) / 1.2, 1e-15);
  }
}

}  // namespace
