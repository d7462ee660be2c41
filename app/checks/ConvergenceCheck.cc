/*
 * Judges whether an entry's mean has settled, from sums kept group by group. ClockOf works out
 * once, from event and run counts alone, what the fits share; Judge then takes that clock and one
 * position, builds cumulative sums, and sets a failing bit per check. The clock must come from the
 * same checkpoints as the entry. Tests are written as negated comparisons, so that a NaN fails
 * them.
 */
#include "checks/ConvergenceCheck.hh"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "merge/ScorerCheckpoints.hh"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr std::size_t kGroups = ScorerCheckpoints::kGroups;
// Numbers per checkpoint, without a heap allocation: an entry is judged in
// a few hundred nanoseconds.
using Points = std::array<double, kGroups>;

// The cumulative sums after each group.
struct Cumulative {
  std::size_t size = 0;
  Points events{}, total{}, errorSq{};
};

// A position past the entries gives zero sums but real event counts.
Cumulative CumulativeOf(const ScorerCheckpoints& checkpoints,
                        std::size_t position) {
  Cumulative c;
  double events = 0, total = 0, errorSq = 0;
  const bool listed = position < checkpoints.Entries();
  c.size = checkpoints.Groups();
  for (std::size_t g = 0; g < c.size; ++g) {
    events += checkpoints.EventsOf(g);
    if (listed) {
      const ScorerCheckpoints::Sums& sums = checkpoints.Of(position, g);
      total += sums.total;
      errorSq += sums.errorSq;
    }
    c.events[g] = events;
    c.total[g] = total;
    c.errorSq[g] = errorSq;
  }
  return c;
}

// The fabs keeps the error positive for a negative total: errorSq 4 and total -100 give 0.02. A
// zero total gives infinity, or NaN when errorSq is zero too.
double Relative(double errorSq, double total) {
  return std::fabs(std::sqrt(errorSq) / total);
}

// VOV, as the header defines it, over all groups and over those up to
// and with the half.
struct Vovs {
  double whole = kNan;
  double half = kNan;
};

Vovs VovsOf(const ScorerCheckpoints& checkpoints, std::size_t position,
            const Cumulative& c, std::size_t half) {
  Vovs vovs;
  const std::size_t last = c.size - 1;
  // Sums the squared distance of each group's errorSq from its share by events, over the squared
  // whole. Two groups of 100 events with 3 and 1 have a share of 2 each, so the result is (1 + 1)
  // / 16 = 0.125.
  const auto over = [&](std::size_t end) {
    const double errorSq = c.errorSq[end];
    if (!(errorSq > 0)) return kNan;
    const double perEvent = errorSq / c.events[end];
    double sum = 0;
    for (std::size_t g = 0; g <= end; ++g) {
      const double d = checkpoints.Of(position, g).errorSq -
                       checkpoints.EventsOf(g) * perEvent;
      sum += d * d;
    }
    return sum / (errorSq * errorSq);
  };
  vovs.whole = over(last);
  vovs.half = over(half);
  return vovs;
}

}  // namespace

const char* ConvergenceCheck::Name(unsigned bit) {
  switch (bit) {
    case kError:
      return "error";
    case kFalling:
      return "falling";
    case kMean:
      return "mean";
    case kVov:
      return "vov";
    case kFom:
      return "fom";
    default:
      return "runs";
  }
}

const std::string& ConvergenceCheck::Verdict::Failing() const {
  // Made once for every set of checks, since a table writes them for
  // every entry.
  static const std::array<std::string, 1u << kChecks> kNames = [] {
    std::array<std::string, 1u << kChecks> made;
    for (unsigned set = 0; set < made.size(); ++set) {
      for (unsigned i = 0; i < kChecks; ++i) {
        const unsigned bit = 1u << i;
        if ((set & bit) == 0) continue;
        if (!made[set].empty()) made[set] += ';';
        made[set] += Name(bit);
      }
    }
    return made;
  }();
  // The size is a power of two, so the mask keeps the index inside the array.
  return kNames[failing & (kNames.size() - 1)];
}

ConvergenceCheck::History ConvergenceCheck::HistoryOf(
    const ScorerCheckpoints& checkpoints, std::size_t position) {
  const Cumulative c = CumulativeOf(checkpoints, position);
  History history;
  history.size = c.size;
  history.events = c.events;
  for (std::size_t j = 0; j < c.size; ++j) {
    history.mean[j] = c.total[j] / c.events[j];
    history.relativeError[j] = Relative(c.errorSq[j], c.total[j]);
  }
  return history;
}

ConvergenceCheck::Clock ConvergenceCheck::ClockOf(
    const ScorerCheckpoints& checkpoints) {
  Clock clock;
  clock.groups = checkpoints.Groups();
  if (clock.groups == 0) return clock;
  double events = 0;
  for (std::size_t j = 0; j < clock.groups; ++j) {
    events += checkpoints.EventsOf(j);
    clock.cumulative[j] = events;
  }
  clock.events = events;
  for (std::size_t j = 0; j < clock.groups; ++j) {
    // Ends at the last group whose running count is at most half the events. Four groups of 10
    // give 10, 20, 30, 40 and half = 1, hence 3 points.
    if (clock.cumulative[j] <= events / 2) clock.half = j;
  }
  const std::size_t points = clock.groups - clock.half;
  clock.judged = checkpoints.Runs() >= kMinRuns && points >= kMinPoints;
  if (!clock.judged) return clock;
  double meanLogN = 0, meanT = 0;
  for (std::size_t i = 0; i < points; ++i) {
    const double n = clock.cumulative[clock.half + i];
    clock.logN[i] = std::log(n);
    clock.t[i] = n / events;
    meanLogN += clock.logN[i] / static_cast<double>(points);
    meanT += clock.t[i] / static_cast<double>(points);
  }
  // Centring the x values here lets a later slope be a plain sum of x times y over the sum of x
  // squared, with no mean of y.
  for (std::size_t i = 0; i < points; ++i) {
    clock.logN[i] -= meanLogN;
    clock.t[i] -= meanT;
    clock.logNSq += clock.logN[i] * clock.logN[i];
    clock.tSq += clock.t[i] * clock.t[i];
  }
  double weight = 0, meanMid = 0;
  for (std::size_t g = clock.half + 1; g < clock.groups; ++g) {
    const double n = checkpoints.EventsOf(g);
    // Mid-point of the group on the event axis: a group of 10 ending at 30 lies at 25. Index 0 is
    // the first group after the half.
    clock.mid[g - clock.half - 1] = clock.cumulative[g] - n / 2;
    weight += n;
    meanMid += n * clock.mid[g - clock.half - 1];
  }
  meanMid /= weight;
  for (std::size_t g = clock.half + 1; g < clock.groups; ++g) {
    double& mid = clock.mid[g - clock.half - 1];
    mid -= meanMid;
    clock.midSq += checkpoints.EventsOf(g) * mid * mid;
  }
  return clock;
}

ConvergenceCheck::Verdict ConvergenceCheck::Judge(
    const ScorerCheckpoints& checkpoints, const Clock& clock,
    std::size_t position) const {
  Verdict v;
  const std::size_t groups = clock.groups;
  if (groups == 0 || position >= checkpoints.Entries()) {
    // An entry with no data to judge fails these two; its numbers are NaN rather than zero.
    v.failing = kError | kRuns;
    v.relativeError = v.slope = v.vov = v.figureOfMerit = kNan;
    v.eventsNeeded = v.runsNeeded = kNan;
    return v;
  }
  const Cumulative c = CumulativeOf(checkpoints, position);
  const std::size_t last = groups - 1;
  const std::size_t half = clock.half;
  const double n = clock.events;
  v.relativeError = Relative(c.errorSq[last], c.total[last]);
  v.figureOfMerit = 1 / (v.relativeError * v.relativeError * n);
  v.slope = kNan;
  if (!(v.relativeError < theBelow)) v.failing |= kError;

  // VOV over all groups and over those up to the half, in one pass each.
  const Vovs vov = VovsOf(checkpoints, position, c, half);
  v.vov = vov.whole;
  if (!clock.judged) {
    v.failing |= kRuns;
  } else {
    // R's fall, and the figure of merit's drift, over the second half:
    // slopes against the clock's centred ln N_j and N_j / N_G.
    const std::size_t points = groups - half;
    Points fom;
    bool finite = true;
    double meanFom = 0, slope = 0;
    for (std::size_t i = 0; i < points; ++i) {
      const double r = Relative(c.errorSq[half + i], c.total[half + i]);
      // A zero error would make the logarithm infinite, so one such point rules out both fits.
      finite = finite && std::isfinite(r) && r > 0;
      slope += clock.logN[i] * std::log(r);
      fom[i] = 1 / (r * r * clock.cumulative[half + i]);
      meanFom += fom[i] / static_cast<double>(points);
    }
    if (finite) {
      // An error falling as one over the root of the events gives -0.5 here.
      v.slope = slope / clock.logNSq;
      double drift = 0;
      for (std::size_t i = 0; i < points; ++i) {
        drift += clock.t[i] * fom[i] / meanFom;
      }
      // Turns the slope into the fitted relative change over the second half: with the half at
      // 0.5, a slope of 0.2 is a drift of 0.1.
      drift *= (1 - clock.cumulative[half] / n) / clock.tSq;
      if (!(std::fabs(drift) < kFomDrift)) v.failing |= kFom;
    } else {
      v.failing |= kFom;
    }
    // A slope still NaN, left by a point that was not finite, fails here too.
    if (!(std::fabs(v.slope + 0.5) <= kSlopeTolerance)) v.failing |= kFalling;

    // The group means after the half against their mid-points, each
    // weighed by its events over the per-event variance W / N.
    double trend = 0;
    for (std::size_t g = half + 1; g < groups; ++g) {
      // The group's mean weighed by its events is just its total, so the event count cancels.
      trend += clock.mid[g - half - 1] * checkpoints.Of(position, g).total;
    }
    const double weight = n / c.errorSq[last];
    const double slopeMean = trend / clock.midSq;
    const double slopeError = 1 / std::sqrt(clock.midSq * weight);
    if (!(std::fabs(slopeMean) <= kTrendZ * slopeError)) v.failing |= kMean;

    // A VOV below the floor need not fall any further.
    const bool vovFalls = v.vov <= vov.half || v.vov < kVovFloor;
    if (!(v.vov < kVovLimit && vovFalls)) v.failing |= kVov;
  }

  // Events still needed.
  const double rate = clock.judged ? std::min(-v.slope, 0.5) : 0.5;
  if (!std::isfinite(v.relativeError)) {
    v.eventsNeeded = kNan;
  } else if (v.relativeError <= theTarget) {
    v.eventsNeeded = 0;
  } else if (!(rate >= kLeastRate)) {
    v.eventsNeeded = kInf;
  } else {
    // With the error at twice the target and rate 0.5 this is 2 squared less 1, so three times the
    // events so far.
    v.eventsNeeded =
        std::ceil(n * (std::pow(v.relativeError / theTarget, 1 / rate) - 1));
  }
  v.runsNeeded =
      theMedianRun > 0 ? std::ceil(v.eventsNeeded / theMedianRun) : kNan;
  return v;
}
