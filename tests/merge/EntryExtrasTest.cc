// The per-entry extras of the tables: runs counted, and the error of the
// mean propagated from each run's own error, against values worked out by
// hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "merge/EntryExtras.hh"

namespace {

struct RunEntry {
  long double events;
  long double value;
  long double relError;  // the error of a SUM ALL line is its value times it
};

TEST(EntryExtrasTest, PropagatedErrorAgainstHandWorkedValues) {
  const struct {
    const char* name;
    std::vector<RunEntry> runs;  // the runs that have the entry
    long double totalEvents;     // of all the scorer's runs
    long double error;           // worked out by hand
  } cases[] = {
      // sqrt(2 * (100 * 0.1)^2) / 200 = sqrt(200) / 200.
      {"two equal runs",
       {{100, 1, 0.1}, {100, 1, 0.1}},
       200,
       std::sqrt(200.0L) / 200},
      // (1000 * 2 * 0.125)^2 + (3000 * 4 * 0.0625)^2 = 250^2 + 750^2.
      {"unequal events",
       {{1000, 2, 0.125}, {3000, 4, 0.0625}},
       4000,
       std::sqrt(62500.0L + 562500.0L) / 4000},
      // One run of 10^6 events at 1 +- 0.1% and nine of 10 events at
      // 1 +- 30%: sqrt(1000^2 + 9 * 3^2) / (10^6 + 90), about 0.1%.
      {"one long run, nine short ones",
       {{1e6L, 1, 0.001},
        {10, 1, 0.3},
        {10, 1, 0.3},
        {10, 1, 0.3},
        {10, 1, 0.3},
        {10, 1, 0.3},
        {10, 1, 0.3},
        {10, 1, 0.3},
        {10, 1, 0.3},
        {10, 1, 0.3}},
       1e6L + 90,
       std::sqrt(1e6L + 81) / (1e6L + 90)},
      // A run of 300 events lacks the entry: its events count, its error
      // does not: (100 * 0.5 * 0.2)^2 = 10^2.
      {"a run lacks the entry", {{100, 0.5, 0.2}}, 400, 10.0L / 400},
      {"a run with no error", {{50, 2, 0}, {50, 2, 0.5}}, 100, 50.0L / 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryExtras extras;
    for (const RunEntry& run : c.runs) {
      extras.Add(EntryExtras::OfRun(run.events, run.value * run.relError));
    }
    EXPECT_EQ(extras.theRuns, static_cast<std::int64_t>(c.runs.size()));
    EXPECT_NEAR(
        static_cast<double>(extras.PropagatedError(c.totalEvents) / c.error), 1,
        1e-15);
  }
}

TEST(EntryExtrasTest, MergedExtrasAddUpToTheRunsInAnyGrouping) {
  // Two results merged into one: their extras add, exactly.
  EntryExtras left = EntryExtras::OfRun(3, 0.5L);
  left.Add(EntryExtras::OfRun(5, 0.25L));
  EntryExtras right = EntryExtras::OfRun(7, 2);
  right.Add(left);
  EXPECT_EQ(right.theRuns, 3);
  EXPECT_EQ(right.theErrorTotSq, 1.5L * 1.5L + 1.25L * 1.25L + 14 * 14);
}

}  // namespace
