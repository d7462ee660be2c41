// Values the library accepts and computes with, however odd: infinities
// and NaNs, negative and zero errors, huge event counts. Nothing may crash
// or trip a sanitizer, and the report shows exactly what the statistics
// give for them (worked out by hand in each case's comment).
#include <cmath>
#include <string>

#include "TestSupport.hh"

namespace {

struct ExtremeCase {
  const char* name;
  G4double events1;
  const char* entry1;
  G4double events2;
  const char* entry2;
  const char* reportLine;
};

// The sign of a NaN that arithmetic makes is the platform's; the report
// line is compared with every NaN written as nan.
std::string UnsignedNan(std::string text) {
  for (std::size_t pos = text.find("-nan"); pos != std::string::npos;
       pos = text.find("-nan", pos)) {
    text.erase(pos, 1);
  }
  return text;
}

class ExtremeValues : public LibraryTest,
                      public ::testing::WithParamInterface<ExtremeCase> {};

TEST_P(ExtremeValues, ReportShowsWhatTheStatisticsGive) {
  const ExtremeCase& c = GetParam();
  FileData* first = MakeFile({MakeScorer("phantom", "dose", c.events1,
                                         {c.entry1, "SUM ALL = 1 +- 0"})});
  FileData* second = MakeFile({MakeScorer("phantom", "dose", c.events2,
                                          {c.entry2, "SUM ALL = 1 +- 0"})});
  *first += *second;
  std::ostringstream out;
  out.imbue(std::locale::classic());
  first->Print(out);
  std::istringstream lines(out.str());
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 6u) << out.str();
  EXPECT_EQ(UnsignedNan(got[4]), c.reportLine);
  // Both runs' SUM ALL lines are 1 with no error: mean 1, no dispersion,
  // no weighted average; unless the event total is no number at all.
  const G4double total = c.events1 + c.events2;
  if (std::isfinite(total) && total != 0) {
    EXPECT_EQ(got[5],
              "dose SUM ALL  = 1 +-(REL) 0 Average 1 weighted_average 0 "
              "+-(REL) 0");
  }
}

// The two-run example of the library's documentation: values 2 and 4 at
// relative errors 0.125 and 0.0625 over 1000 and 3000 events give mean
// 3.5 +- 0.285714, average 3, weighted average 3 +- 0.0589256. The cases
// vary it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtremeValues,
    ::testing::Values(
        // Negative relative errors weigh as their size: the same line.
        ExtremeCase{"NegativeErrors", 1000, "index: 0 = 2 +-(REL) -0.125", 3000,
                    "index: 0 = 4 +-(REL) -0.0625",
                    " index: 0  = 3.5 +-(REL) 0.285714 Average 3 "
                    "weighted_average 3 +-(REL) 0.0589256"},
        // Negative values: every statistic changes sign.
        ExtremeCase{"NegativeValues", 1000, "index: 0 = -2 +-(REL) 0.125", 3000,
                    "index: 0 = -4 +-(REL) 0.0625",
                    " index: 0  = -3.5 +-(REL) -0.285714 Average -3 "
                    "weighted_average -3 +-(REL) -0.0589256"},
        // No run has an error: no weighted average.
        ExtremeCase{"ZeroErrors", 1000, "index: 0 = 2 +-(REL) 0", 3000,
                    "index: 0 = 4 +-(REL) 0",
                    " index: 0  = 3.5 +-(REL) 0.285714 Average 3 "
                    "weighted_average 0 +-(REL) 0"},
        // An infinite error gives its run no weight: the weighted average
        // is the other run's 4 +- 0.25.
        ExtremeCase{"InfiniteError", 1000, "index: 0 = 2 +-(REL) inf", 3000,
                    "index: 0 = 4 +-(REL) 0.0625",
                    " index: 0  = 3.5 +-(REL) 0.285714 Average 3 "
                    "weighted_average 4 +-(REL) 0.0625"},
        // A NaN error poisons the weighted average only.
        ExtremeCase{"NanError", 1000, "index: 0 = 2 +-(REL) nan", 3000,
                    "index: 0 = 4 +-(REL) 0.0625",
                    " index: 0  = 3.5 +-(REL) 0.285714 Average 3 "
                    "weighted_average nan +-(REL) nan"},
        // An infinite value: the sums are infinite, the squares sum minus
        // the squared average is inf - inf, and inf / inf weighs it.
        ExtremeCase{"InfiniteValue", 10, "index: 0 = inf +-(REL) 0.1", 10,
                    "index: 0 = 1 +-(REL) 0.5",
                    " index: 0  = inf +-(REL) nan Average inf "
                    "weighted_average nan +-(REL) nan"},
        // A NaN value makes every statistic NaN.
        ExtremeCase{"NanValue", 10, "index: 0 = nan +-(REL) 0.1", 10,
                    "index: 0 = 1 +-(REL) 0.5",
                    " index: 0  = nan +-(REL) nan Average nan "
                    "weighted_average nan +-(REL) nan"},
        // Huge event counts, whose totals extended precision still holds.
        ExtremeCase{"HugeEventCounts", 1e300, "index: 0 = 2 +-(REL) 0.125",
                    3e300, "index: 0 = 4 +-(REL) 0.0625",
                    " index: 0  = 3.5 +-(REL) 0.285714 Average 3 "
                    "weighted_average 3 +-(REL) 0.0589256"},
        // Event counts whose sum leaves the double range: the event total
        // is infinite and the mean 0, relative error 0. The command must
        // refuse such counts before they get here.
        ExtremeCase{"EventTotalOverflows", 1e308, "index: 0 = 2 +-(REL) 0.125",
                    1e308, "index: 0 = 4 +-(REL) 0.0625",
                    " index: 0  = 0 +-(REL) 0 Average 3 weighted_average 3 "
                    "+-(REL) 0.0589256"},
        // Runs without events: 0 / 0 for the mean.
        ExtremeCase{"NoEvents", 0, "index: 0 = 2 +-(REL) 0.125", 0,
                    "index: 0 = 4 +-(REL) 0.0625",
                    " index: 0  = nan +-(REL) nan Average 3 weighted_average "
                    "3 +-(REL) 0.0589256"},
        // Negative event counts are taken as they are: -14000 / -4000.
        ExtremeCase{"NegativeEvents", -1000, "index: 0 = 2 +-(REL) 0.125",
                    -3000, "index: 0 = 4 +-(REL) 0.0625",
                    " index: 0  = 3.5 +-(REL) 0.285714 Average 3 "
                    "weighted_average 3 +-(REL) 0.0589256"},
        // A NaN event count: the totals and the mean are NaN; the int copy
        // of the count that nothing reads must not be undefined.
        ExtremeCase{"NanEvents", std::nan(""), "index: 0 = 2 +-(REL) 0.125",
                    3000, "index: 0 = 4 +-(REL) 0.0625",
                    " index: 0  = nan +-(REL) nan Average 3 weighted_average "
                    "3 +-(REL) 0.0589256"},
        // Values near the bottom of the double range: the variance over
        // the runs (2.5e-401) and the weights (1.25e402) are outside it,
        // but extended precision holds them, and the dispersion 5e-201
        // and the weighted error 8.94427e-202 come back inside.
        ExtremeCase{"TinyValues", 1000, "index: 0 = 1e-200 +-(REL) 0.1", 1000,
                    "index: 0 = 2e-200 +-(REL) 0.1",
                    " index: 0  = 1.5e-200 +-(REL) 0.333333 Average 1.5e-200 "
                    "weighted_average 1.2e-200 +-(REL) 0.0745356"},
        // Values near the top: the variance 2.5e309 is past the double
        // range, its root 5e154 is not.
        ExtremeCase{"HugeValues", 1000, "index: 0 = 1e155 +-(REL) 0.1", 1000,
                    "index: 0 = 2e155 +-(REL) 0.1",
                    " index: 0  = 1.5e+155 +-(REL) 0.333333 Average 1.5e+155 "
                    "weighted_average 1.2e+155 +-(REL) 0.0745356"},
        // Equal runs of 2^-700 have no spread in extended precision
        // either: the dispersion stays 0; only the weighted error (from
        // weights of 2^1400 / 0.01) is brought back into range.
        ExtremeCase{"EqualTinyValues", 1000, "index: 0 = 0x1p-700 +-(REL) 0.1",
                    1000, "index: 0 = 0x1p-700 +-(REL) 0.1",
                    " index: 0  = 1.90109e-211 +-(REL) 0 Average 1.90109e-211 "
                    "weighted_average 1.90109e-211 +-(REL) 0.0707107"}),
    [](const ::testing::TestParamInfo<ExtremeCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
