#include "checks/StudentTail.hh"

#include <cmath>

namespace {

// The continued fraction of the regularised incomplete beta function
// I_x(a, b), by the modified Lentz method; converges fast for
// x < (a + 1) / (a + b + 2).
double BetaFraction(double a, double b, double x) {
  constexpr double kTiny = 1e-300;
  constexpr double kEpsilon = 1e-15;
  double c = 1;
  double d = 1 - (a + b) * x / (a + 1);
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1 / d;
  double h = d;
  for (int m = 1; m <= 10000; ++m) {
    const double m2 = 2.0 * m;
    double step = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
    d = 1 + step * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1 + step / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    h *= d * c;
    step = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
    d = 1 + step * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1 + step / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < kEpsilon) break;
  }
  return h;
}

// I_x(a, b).
double RegularisedBeta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
               a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1) / (a + b + 2)) return front * BetaFraction(a, b, x) / a;
  return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

}  // namespace

double StudentTail::TwoSided(double t, double nu) {
  if (!(std::fabs(t) < INFINITY)) return 0;
  return RegularisedBeta(nu / 2, 0.5, nu / (nu + t * t));
}

double StudentTail::Critical(double alpha, double nu) {
  // The tail falls as t grows: bisect on it, on a scale where the tails
  // of few degrees of freedom still fit.
  double low = 0;
  double high = 1;
  while (TwoSided(high, nu) > alpha && high < 1e12) high *= 2;
  for (int i = 0; i < 200 && high - low > 1e-12 * high; ++i) {
    const double mid = 0.5 * (low + high);
    (TwoSided(mid, nu) > alpha ? low : high) = mid;
  }
  return high;
}
