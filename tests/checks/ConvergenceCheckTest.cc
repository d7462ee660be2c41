// The convergence checks on the checkpoints of one entry, for campaigns
// made to pass or to fail a given set of checks: a bin that converged, one
// with a rare large score in a late run, one whose error stopped falling,
// and campaigns too short to judge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "checks/ConvergenceCheck.hh"
#include "merge/ScorerCheckpoints.hh"

namespace {

// A standard normal deviate from two uniform ones (Box and Muller), so that
// the campaigns are the same with any standard library.
double Normal(std::mt19937_64& random) {
  const double u =
      (static_cast<double>(random() >> 11) + 0.5) / 9007199254740992.0;
  const double v = static_cast<double>(random() >> 11) / 9007199254740992.0;
  return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
}

struct RunSums {
  double value;  // per event
  double error;  // absolute, per event
};

// Runs of 1000 events each, run k (from 0) as made by the function given.
ScorerCheckpoints Campaign(int runs, const std::function<RunSums(int)>& make) {
  ScorerCheckpoints checkpoints;
  for (int k = 0; k < runs; ++k) {
    const RunSums run = make(k);
    checkpoints.StartRun(1000);
    const double errorTot = 1000 * run.error;
    checkpoints.Add(0, 1000 * run.value, errorTot * errorTot);
  }
  return checkpoints;
}

// A value per event of 1 with a per-event spread of 0.5 over 1000 events:
// an error of the run's value of 0.5 / sqrt(1000), as each run says.
std::function<RunSums(int)> Sound(std::uint64_t seed) {
  auto random = std::make_shared<std::mt19937_64>(seed);
  return [random](int) {
    const double error = 0.5 / std::sqrt(1000.0);
    return RunSums{1 + error * Normal(*random), error};
  };
}

TEST(ConvergenceCheckTest, VerdictsOfMadeCampaigns) {
  const ConvergenceCheck check(0.1, 0.05, 1000);
  const double soundError = 0.5 / std::sqrt(1000.0);
  const struct {
    const char* name;
    int runs;
    std::function<RunSums(int)> make;
    std::string failing;
  } cases[] = {
      {"converged", 64, Sound(1), ""},
      {"converged, another seed", 40, Sound(2), ""},
      // RunSums 56 of 64 scored one event of 400: its own error is what that
      // event gives, and the error of the whole is mostly its own.
      {"a rare large score in a late run", 64,
       [sound = Sound(3)](int k) {
         RunSums run = sound(k);
         if (k == 56) {
           run.value += 0.4;
           run.error = std::hypot(run.error, 0.4);
         }
         return run;
       },
       // The mean's trend is judged against the campaign's spread, which
       // that run's error now dominates: only the other checks see it.
       "falling;vov;fom"},
      // Each run's error grows so that the whole's stays where it was
      // after the first run: W_k = k^2 W_1. The later groups' errors
      // outweigh the earlier ones', which the VOV sees too.
      {"an error that stopped falling", 32,
       [soundError](int k) {
         return RunSums{1, soundError * std::sqrt(2.0 * k + 1)};
       },
       "falling;vov;fom"},
      {"two runs", 2, Sound(4), "runs"},
      {"seven runs", 7, Sound(5), "runs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScorerCheckpoints checkpoints = Campaign(c.runs, c.make);
    const ConvergenceCheck::Verdict verdict = check.Judge(checkpoints, 0);
    EXPECT_EQ(verdict.Failing(), c.failing);
    EXPECT_EQ(verdict.Passes(), c.failing.empty());
  }
}

TEST(ConvergenceCheckTest, EventsStillNeededFollowTheErrorsFall) {
  // Two runs of 1000 events at 1 +- 0.1: R = 0.1 / sqrt(2), and at the
  // rate of independent events R reaches 0.05 after 4000 events: 2000
  // more, two runs of the median's 1000.
  const ConvergenceCheck check(0.1, 0.05, 1000);
  const ScorerCheckpoints two = Campaign(2, [](int) {
    return RunSums{1, 0.1};
  });
  const ConvergenceCheck::Verdict verdict = check.Judge(two, 0);
  EXPECT_DOUBLE_EQ(verdict.relativeError, 0.1 / std::sqrt(2.0));
  EXPECT_EQ(verdict.eventsNeeded, 2000);
  EXPECT_EQ(verdict.runsNeeded, 2);
  // Runs of 500 events as the median: four of them.
  EXPECT_EQ(ConvergenceCheck(0.1, 0.05, 500).Judge(two, 0).runsNeeded, 4);
  // Already at the target: none.
  EXPECT_EQ(ConvergenceCheck(0.1, 0.08, 1000).Judge(two, 0).eventsNeeded, 0);

  // An error that stopped falling never gets there.
  const ScorerCheckpoints flat = Campaign(32, [](int k) {
    return RunSums{1, 0.08 * std::sqrt(2.0 * k + 1)};
  });
  const ConvergenceCheck::Verdict stuck = check.Judge(flat, 0);
  EXPECT_NEAR(stuck.relativeError, 0.08, 1e-12);
  EXPECT_NEAR(stuck.slope, 0, 1e-9);
  EXPECT_TRUE(std::isinf(stuck.eventsNeeded));

  // Sound runs of a larger spread: R falls as 1/sqrt(N), and the events
  // still needed are about N ((R / 0.05)^2 - 1), never fewer.
  const ScorerCheckpoints wide = Campaign(64, [](int k) {
    static std::mt19937_64 random(7);
    const double error = 0.6;
    (void)k;
    return RunSums{1 + error * Normal(random), error};
  });
  const ConvergenceCheck::Verdict falling = check.Judge(wide, 0);
  const double r = falling.relativeError;
  const double least = 64000 * (r * r / 0.0025 - 1);
  ASSERT_GT(least, 0);
  EXPECT_GE(falling.eventsNeeded, least);
  EXPECT_LE(falling.eventsNeeded, 1.5 * least);
  EXPECT_EQ(falling.runsNeeded, std::ceil(falling.eventsNeeded / 1000));
}

TEST(ConvergenceCheckTest, AnEntryNoRunScoredHasNoError) {
  const ScorerCheckpoints none = Campaign(20, [](int) {
    return RunSums{0, 0};
  });
  const ConvergenceCheck::Verdict verdict =
      ConvergenceCheck(0.1, 0.05, 1000).Judge(none, 0);
  EXPECT_TRUE(std::isnan(verdict.relativeError));
  EXPECT_FALSE(verdict.Passes());
  EXPECT_NE(verdict.Failing().find("error"), std::string::npos);
}

}  // namespace
