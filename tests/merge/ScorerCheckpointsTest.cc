// A scorer's checkpoints: runs kept in at most 16 groups of equal runs but
// the last, merged in pairs as runs arrive, and every entry's sums over
// the runs of each group.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "merge/ScorerCheckpoints.hh"

namespace {

// Run k (from 0) has k + 1 events and gives entry 0 the total k and the
// error square 2k; entry 1 appears with run 5 and has total 1 in each run.
// Readied ahead, each run's group is made ready before it starts.
ScorerCheckpoints RunsUpTo(std::size_t runs, bool readiedAhead = false) {
  ScorerCheckpoints checkpoints;
  for (std::size_t k = 0; k < runs; ++k) {
    if (readiedAhead) checkpoints.PrepareNext();
    checkpoints.StartRun(static_cast<double>(k + 1));
    checkpoints.Add(0, static_cast<double>(k), 2.0 * k);
    if (k >= 5) checkpoints.Add(1, 1, 0);
  }
  return checkpoints;
}

TEST(ScorerCheckpointsTest, GroupsHoldConsecutiveRunsOfOneCapacity) {
  const struct {
    std::size_t runs;
    std::size_t groups;
    std::uint64_t capacity;
  } cases[] = {{1, 1, 1},  {16, 16, 1},  {17, 9, 2},     {32, 16, 2},
               {33, 9, 4}, {100, 13, 8}, {1000, 16, 64}, {1025, 9, 128}};
  for (const auto& c : cases) {
    const ScorerCheckpoints checkpoints = RunsUpTo(c.runs);
    SCOPED_TRACE(c.runs);
    ASSERT_EQ(checkpoints.Groups(), c.groups);
    EXPECT_EQ(checkpoints.Capacity(), c.capacity);
    EXPECT_EQ(checkpoints.Runs(), c.runs);
    // Group g holds runs g c ... (g + 1) c - 1, the last what is left.
    for (std::size_t g = 0; g < c.groups; ++g) {
      const std::uint64_t first = g * c.capacity;
      const std::uint64_t runs = g + 1 < c.groups ? c.capacity : c.runs - first;
      EXPECT_EQ(checkpoints.RunsOf(g), runs) << g;
      // Events k + 1 and totals k over runs first ... first + runs - 1.
      const double totals =
          static_cast<double>(runs * (2 * first + runs - 1) / 2);
      EXPECT_EQ(checkpoints.EventsOf(g), totals + static_cast<double>(runs));
      EXPECT_EQ(checkpoints.Of(0, g).total, totals);
      EXPECT_EQ(checkpoints.Of(0, g).errorSq, 2 * totals);
    }
  }
}

TEST(ScorerCheckpointsTest, AnEntryListedLaterHasNothingBeforeItsFirstRun) {
  const ScorerCheckpoints checkpoints = RunsUpTo(40);  // groups of 4 runs
  ASSERT_EQ(checkpoints.Capacity(), 4u);
  EXPECT_EQ(checkpoints.Entries(), 2u);
  // Runs 5 to 7 of the second group, then 4 in each full group.
  EXPECT_EQ(checkpoints.Of(1, 0).total, 0);
  EXPECT_EQ(checkpoints.Of(1, 1).total, 3);
  for (std::size_t g = 2; g < checkpoints.Groups(); ++g) {
    EXPECT_EQ(checkpoints.Of(1, g).total, 4) << g;
  }
}

TEST(ScorerCheckpointsTest, AGroupReadiedAheadHoldsWhatItWouldHave) {
  // Groups opened one a run, then after merging in pairs (17, 33), up to
  // groups of 64 runs; entry 1 appears after its group was readied.
  for (const std::size_t runs : {1, 6, 16, 17, 33, 100, 1025}) {
    SCOPED_TRACE(runs);
    const ScorerCheckpoints plain = RunsUpTo(runs);
    const ScorerCheckpoints ahead = RunsUpTo(runs, true);
    ASSERT_EQ(ahead.Groups(), plain.Groups());
    ASSERT_EQ(ahead.Entries(), plain.Entries());
    EXPECT_EQ(ahead.Capacity(), plain.Capacity());
    for (std::size_t g = 0; g < plain.Groups(); ++g) {
      EXPECT_EQ(ahead.RunsOf(g), plain.RunsOf(g)) << g;
      EXPECT_EQ(ahead.EventsOf(g), plain.EventsOf(g)) << g;
      for (std::size_t e = 0; e < plain.Entries(); ++e) {
        EXPECT_EQ(ahead.Of(e, g).total, plain.Of(e, g).total) << g << " " << e;
        EXPECT_EQ(ahead.Of(e, g).errorSq, plain.Of(e, g).errorSq)
            << g << " " << e;
      }
    }
  }
}

// The runs from first to end, as RunsUpTo makes them, into checkpoints of
// their own.
ScorerCheckpoints RunsFrom(std::size_t first, std::size_t end) {
  ScorerCheckpoints checkpoints;
  checkpoints.Grow(2);
  for (std::size_t k = first; k < end; ++k) {
    checkpoints.StartRun(static_cast<double>(k + 1));
    checkpoints.Add(0, static_cast<double>(k), 2.0 * k);
    if (k >= 5) checkpoints.Add(1, 1, 0);
  }
  return checkpoints;
}

TEST(ScorerCheckpointsTest, PartsMergedElsewhereFollowInGroupsOfOneSize) {
  const auto same = [](std::size_t k) { return k; };
  const struct {
    std::size_t split, runs;
    bool likeOneGo;  // the first part fills whole groups of the capacity
  } cases[] = {{32, 64, true},  {16, 40, true}, {8, 100, true}, {24, 64, false},
               {21, 64, false}, {5, 7, true},   {50, 51, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.split) + " + " +
                 std::to_string(c.runs - c.split));
    ScorerCheckpoints parts = RunsFrom(0, c.split);
    parts.Append(RunsFrom(c.split, c.runs), 2, same);
    const ScorerCheckpoints one = RunsUpTo(c.runs);
    EXPECT_EQ(parts.Runs(), c.runs);
    EXPECT_LE(parts.Groups(), ScorerCheckpoints::kGroups);
    double events = 0, total = 0, later = 0;
    for (std::size_t g = 0; g < parts.Groups(); ++g) {
      events += parts.EventsOf(g);
      total += parts.Of(0, g).total;
      later += parts.Of(1, g).total;
    }
    const double n = static_cast<double>(c.runs);
    EXPECT_EQ(events, n * (n + 1) / 2);
    EXPECT_EQ(total, n * (n - 1) / 2);
    EXPECT_EQ(later, n - 5);
    if (!c.likeOneGo) continue;
    ASSERT_EQ(parts.Groups(), one.Groups());
    EXPECT_EQ(parts.Capacity(), one.Capacity());
    for (std::size_t g = 0; g < one.Groups(); ++g) {
      EXPECT_EQ(parts.RunsOf(g), one.RunsOf(g)) << g;
      EXPECT_EQ(parts.Of(0, g).total, one.Of(0, g).total) << g;
    }
  }
}

}  // namespace
