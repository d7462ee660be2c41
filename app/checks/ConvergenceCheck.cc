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

double Relative(double errorSq, double total) {
  return std::fabs(std::sqrt(errorSq) / total);
}

// The least-squares slope of y against x, with weights w, and its
// standard error for points whose variance is 1 / w.
struct Line {
  double slope = kNan;
  double slopeError = kNan;
};

// Over the first n points; without weights, each weighs 1.
Line FitLine(std::size_t n, const Points& x, const Points& y,
             const Points* weights = nullptr) {
  Points ones;
  ones.fill(1);
  const Points& w = weights != nullptr ? *weights : ones;
  double sw = 0, sx = 0, sy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sw += w[i];
    sx += w[i] * x[i];
    sy += w[i] * y[i];
  }
  const double mx = sx / sw, my = sy / sw;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxx += w[i] * (x[i] - mx) * (x[i] - mx);
    sxy += w[i] * (x[i] - mx) * (y[i] - my);
  }
  Line line;
  if (sxx > 0) {
    line.slope = sxy / sxx;
    line.slopeError = 1 / std::sqrt(sxx);
  }
  return line;
}

// VOV over the groups before `end`, as the header defines it.
double Vov(const ScorerCheckpoints& checkpoints, std::size_t position,
           std::size_t end) {
  double events = 0, errorSq = 0;
  for (std::size_t g = 0; g < end; ++g) {
    events += checkpoints.EventsOf(g);
    errorSq += checkpoints.Of(position, g).errorSq;
  }
  if (errorSq <= 0) return kNan;
  const double perEvent = errorSq / events;
  double sum = 0;
  for (std::size_t g = 0; g < end; ++g) {
    const double d = checkpoints.Of(position, g).errorSq -
                     checkpoints.EventsOf(g) * perEvent;
    sum += d * d;
  }
  return sum / (errorSq * errorSq);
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

std::string ConvergenceCheck::Verdict::Failing() const {
  std::string names;
  for (unsigned i = 0; i < kChecks; ++i) {
    const unsigned bit = 1u << i;
    if ((failing & bit) == 0) continue;
    if (!names.empty()) names += ';';
    names += Name(bit);
  }
  return names;
}

ConvergenceCheck::History ConvergenceCheck::HistoryOf(
    const ScorerCheckpoints& checkpoints, std::size_t position) {
  const Cumulative c = CumulativeOf(checkpoints, position);
  History history;
  history.events.assign(c.events.begin(), c.events.begin() + c.size);
  for (std::size_t j = 0; j < c.size; ++j) {
    history.mean.push_back(c.total[j] / c.events[j]);
    history.relativeError.push_back(Relative(c.errorSq[j], c.total[j]));
  }
  return history;
}

ConvergenceCheck::Verdict ConvergenceCheck::Judge(
    const ScorerCheckpoints& checkpoints, std::size_t position) const {
  Verdict v;
  const std::size_t groups = checkpoints.Groups();
  if (groups == 0 || position >= checkpoints.Entries()) {
    v.failing = kError | kRuns;
    v.relativeError = v.slope = v.vov = v.figureOfMerit = kNan;
    v.eventsNeeded = v.runsNeeded = kNan;
    return v;
  }
  const Cumulative c = CumulativeOf(checkpoints, position);
  const std::size_t last = groups - 1;
  const double n = c.events[last];
  v.relativeError = Relative(c.errorSq[last], c.total[last]);
  v.figureOfMerit = 1 / (v.relativeError * v.relativeError * n);
  v.vov = Vov(checkpoints, position, groups);
  v.slope = kNan;
  if (!(v.relativeError < theBelow)) v.failing |= kError;

  // The second half: from the last checkpoint at or before half the events.
  std::size_t half = 0;
  for (std::size_t j = 0; j < groups; ++j) {
    if (c.events[j] <= n / 2) half = j;
  }
  const std::size_t points = groups - half;
  const bool judged = checkpoints.Runs() >= kMinRuns && points >= kMinPoints;
  if (!judged) {
    v.failing |= kRuns;
  } else {
    // R's fall, and the figure of merit's drift, over the checkpoints.
    Points logN, logR, fom, t;
    bool finite = true;
    double meanFom = 0;
    for (std::size_t j = half; j < groups; ++j) {
      const double r = Relative(c.errorSq[j], c.total[j]);
      finite = finite && std::isfinite(r) && r > 0;
      const std::size_t i = j - half;
      logN[i] = std::log(c.events[j]);
      logR[i] = std::log(r);
      fom[i] = 1 / (r * r * c.events[j]);
      t[i] = c.events[j] / n;
      meanFom += fom[i] / static_cast<double>(points);
    }
    if (finite) {
      v.slope = FitLine(points, logN, logR).slope;
      for (std::size_t i = 0; i < points; ++i) fom[i] /= meanFom;
      const double drift =
          FitLine(points, t, fom).slope * (1 - c.events[half] / n);
      if (!(std::fabs(drift) < kFomDrift)) v.failing |= kFom;
    } else {
      v.failing |= kFom;
    }
    if (!(std::fabs(v.slope + 0.5) <= kSlopeTolerance)) v.failing |= kFalling;

    // The group means after the half, each weighted by its events.
    Points mid, means, weights;
    for (std::size_t g = half + 1; g < groups; ++g) {
      const double events = checkpoints.EventsOf(g);
      const std::size_t i = g - half - 1;
      mid[i] = c.events[g] - events / 2;
      means[i] = checkpoints.Of(position, g).total / events;
      weights[i] = events * n / c.errorSq[last];
    }
    const Line trend = FitLine(points - 1, mid, means, &weights);
    if (!(std::fabs(trend.slope) <= kTrendZ * trend.slopeError)) {
      v.failing |= kMean;
    }

    const double vovHalf = Vov(checkpoints, position, half + 1);
    const bool vovFalls = v.vov <= vovHalf || v.vov < kVovFloor;
    if (!(v.vov < kVovLimit && vovFalls)) v.failing |= kVov;
  }

  // Events still needed.
  const double rate = judged ? std::min(-v.slope, 0.5) : 0.5;
  if (!std::isfinite(v.relativeError)) {
    v.eventsNeeded = kNan;
  } else if (v.relativeError <= theTarget) {
    v.eventsNeeded = 0;
  } else if (!(rate >= kLeastRate)) {
    v.eventsNeeded = kInf;
  } else {
    v.eventsNeeded =
        std::ceil(n * (std::pow(v.relativeError / theTarget, 1 / rate) - 1));
  }
  v.runsNeeded =
      theMedianRun > 0 ? std::ceil(v.eventsNeeded / theMedianRun) : kNan;
  return v;
}
