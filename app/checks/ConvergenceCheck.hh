// Whether a merged entry's result can be believed yet: checks of how its
// relative error and mean behaved over the campaign, taking the runs in
// merge order as batches and their cumulative events as the clock, read
// from the scorer's checkpoints (ScorerCheckpoints). Every check assumes
// that the runs are independent runs of one simulation, so that each
// run's total is a sum of independent events of one distribution.
//
// With G checkpoint groups, N_j the events of groups 1..j, T_j and W_j
// the sums of their runs' totals and of the squares of their absolute
// errors of the total, R_j = sqrt(W_j) / |T_j| is the relative error of
// the mean after group j, and R = R_G the propagated relative error of the
// whole merge. The second half is the checkpoints j from h, the last with
// N_h <= N_G / 2, to G. The checks:
//
// - error: R below a threshold (the command's --converge-below).
// - falling: the slope b of ln R_j against ln N_j over the second half,
//   fitted by least squares, within kSlopeTolerance of -1/2, the fall of
//   an error of independent events.
// - mean: the group means T_g / n_g of the second half's groups (g > h)
//   show no linear trend in the events: the fitted slope, with each
//   group's variance the campaign's per-event variance W_G / N_G over its
//   events n_g, within kTrendZ of its standard error of 0.
// - vov: the batch estimate of the relative variance of the variance of
//   the mean, VOV_j = sum_g (w_g - n_g W_j / N_j)^2 / W_j^2 over the groups
//   g <= j (w_g the group's share of W), below kVovLimit at the end and
//   not above its value at the half (h), unless below kVovFloor, where
//   its change is noise. It is near 0 when every group's error is what its
//   events make it, and near 1 when one group's error (a rare large score)
//   outweighs all the others'.
// - fom: the figure of merit per event F_j = 1 / (R_j^2 N_j) without a
//   trend over the second half: its least-squares line against N_j / N_G
//   changes by less than kFomDrift of its mean from N_h to N_G.
//
// The trend checks need at least kMinRuns runs and kMinPoints checkpoints
// in the second half; with fewer, only the error check is made, and the
// entry does not pass, for the reason "runs" (too few runs to judge).
//
// Events still needed to bring R to a target: R falls as N^b; with the
// rate a = min(-b, 1/2) (not faster than independent events allow, so as
// not to promise too few), N_G ((R / target)^(1/a) - 1); with too few runs
// to measure b, a = 1/2; infinite where R does not fall (a below
// kLeastRate); 0 where R is at or below the target already. Runs still
// needed are those events over the median run's, rounded up.
#ifndef ConvergenceCheck_hh
#define ConvergenceCheck_hh

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "merge/ScorerCheckpoints.hh"

class ConvergenceCheck {
 public:
  static constexpr double kSlopeTolerance = 0.15;
  static constexpr double kTrendZ = 3.3;
  static constexpr double kVovLimit = 0.02;
  static constexpr double kVovFloor = 0.005;
  static constexpr double kFomDrift = 0.35;
  static constexpr std::uint64_t kMinRuns = 8;
  static constexpr std::size_t kMinPoints = 4;
  static constexpr double kLeastRate = 0.05;

  // The checks, as bits of Verdict::failing, in the order they are named.
  enum Check : unsigned {
    kError = 1,
    kFalling = 2,
    kMean = 4,
    kVov = 8,
    kFom = 16,
    kRuns = 32
  };
  static constexpr unsigned kChecks = 6;

  struct Verdict {
    unsigned failing = 0;
    double relativeError = 0;  // R
    double slope = 0;          // b, NaN when not measured
    double vov = 0;            // VOV_G
    double figureOfMerit = 0;  // F_G
    double eventsNeeded = 0;
    double runsNeeded = 0;
    bool Passes() const { return failing == 0; }
    // The failing checks' names joined by ';', empty when it passes.
    const std::string& Failing() const;
  };

  // The names of the checks, in the order of their bits.
  static const char* Name(unsigned bit);

  // below is the error check's threshold, target the error the events
  // still needed would bring R to, medianRunEvents the events of the
  // campaign's median run.
  ConvergenceCheck(double below, double target, double medianRunEvents)
      : theBelow(below), theTarget(target), theMedianRun(medianRunEvents) {}

  // What the checks of a scorer's entries share: the checkpoints' clock,
  // worked out once per scorer.
  struct Clock {
    std::size_t groups = 0;
    std::size_t half = 0;  // h, the first checkpoint of the second half
    bool judged = false;   // enough runs and checkpoints for the trends
    double events = 0;     // N_G
    std::array<double, ScorerCheckpoints::kGroups> cumulative{};  // N_j
    // Over the second half's checkpoints: ln N_j and N_j / N_G less their
    // means, and the sums of their squares.
    std::array<double, ScorerCheckpoints::kGroups> logN{}, t{};
    double logNSq = 0, tSq = 0;
    // Over the groups after the half: each group's mid-point in events
    // less their mean weighed by events, and the events-weighed sum of its
    // squares.
    std::array<double, ScorerCheckpoints::kGroups> mid{};
    double midSq = 0;
  };
  static Clock ClockOf(const ScorerCheckpoints& checkpoints);

  Verdict Judge(const ScorerCheckpoints& checkpoints,
                std::size_t position) const {
    return Judge(checkpoints, ClockOf(checkpoints), position);
  }
  // With the clock of those checkpoints.
  Verdict Judge(const ScorerCheckpoints& checkpoints, const Clock& clock,
                std::size_t position) const;

  // The entry's cumulative history at each checkpoint: the events, the
  // mean per event and its relative error after each of the first size
  // groups. Without a heap allocation: a table writes one an entry.
  struct History {
    std::size_t size = 0;
    std::array<double, ScorerCheckpoints::kGroups> events{}, mean{},
        relativeError{};
  };
  static History HistoryOf(const ScorerCheckpoints& checkpoints,
                           std::size_t position);

  double Below() const { return theBelow; }
  double Target() const { return theTarget; }

 private:
  double theBelow;
  double theTarget;
  double theMedianRun;
};

#endif
