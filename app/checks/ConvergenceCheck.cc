#include "checks/ConvergenceCheck.hh"

#include <algorithm>
#include <cmath>
#include <limits>

#include "merge/ScorerCheckpoints.hh"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The cumulative sums after each group.
struct Cumulative {
  std::vector<double> events, total, errorSq;
};

Cumulative CumulativeOf(const ScorerCheckpoints& checkpoints,
                        std::size_t position) {
  Cumulative c;
  double events = 0, total = 0, errorSq = 0;
  const bool listed = position < checkpoints.Entries();
  for (std::size_t g = 0; g < checkpoints.Groups(); ++g) {
    events += checkpoints.EventsOf(g);
    if (listed) {
      const ScorerCheckpoints::Sums& sums = checkpoints.Of(position, g);
      total += sums.total;
      errorSq += sums.errorSq;
    }
    c.events.push_back(events);
    c.total.push_back(total);
    c.errorSq.push_back(errorSq);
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

Line FitLine(const std::vector<double>& x, const std::vector<double>& y,
             const std::vector<double>& w) {
  double sw = 0, sx = 0, sy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sw += w[i];
    sx += w[i] * x[i];
    sy += w[i] * y[i];
  }
  const double mx = sx / sw, my = sy / sw;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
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
  history.events = c.events;
  for (std::size_t j = 0; j < c.events.size(); ++j) {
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
  const double n = c.events.back();
  v.relativeError = Relative(c.errorSq.back(), c.total.back());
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
    std::vector<double> logN, logR, fom, t, ones;
    bool finite = true;
    for (std::size_t j = half; j < groups; ++j) {
      const double r = Relative(c.errorSq[j], c.total[j]);
      finite = finite && std::isfinite(r) && r > 0;
      logN.push_back(std::log(c.events[j]));
      logR.push_back(std::log(r));
      fom.push_back(1 / (r * r * c.events[j]));
      t.push_back(c.events[j] / n);
      ones.push_back(1);
    }
    if (finite) {
      v.slope = FitLine(logN, logR, ones).slope;
      double meanFom = 0;
      for (double f : fom) meanFom += f / static_cast<double>(fom.size());
      for (double& f : fom) f /= meanFom;
      const double drift =
          FitLine(t, fom, ones).slope * (1 - c.events[half] / n);
      if (!(std::fabs(drift) < kFomDrift)) v.failing |= kFom;
    } else {
      v.failing |= kFom;
    }
    if (!(std::fabs(v.slope + 0.5) <= kSlopeTolerance)) v.failing |= kFalling;

    // The group means after the half, each weighted by its events.
    std::vector<double> mid, means, weights;
    for (std::size_t g = half + 1; g < groups; ++g) {
      const double events = checkpoints.EventsOf(g);
      mid.push_back(c.events[g] - events / 2);
      means.push_back(checkpoints.Of(position, g).total / events);
      weights.push_back(events * n / c.errorSq.back());
    }
    const Line trend = FitLine(mid, means, weights);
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
