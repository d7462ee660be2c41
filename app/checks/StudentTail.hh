// Tail areas of Student's t distribution, for tests whose scale is
// estimated from the data: the chance that |t| of nu degrees of freedom
// exceeds a value, and the value that it exceeds with a given chance.
#ifndef StudentTail_hh
#define StudentTail_hh

namespace StudentTail {

// P(|T| > t) for T of nu > 0 degrees of freedom.
double TwoSided(double t, double nu);
// The t > 0 with TwoSided(t, nu) = alpha, for 0 < alpha < 1.
double Critical(double alpha, double nu);

}  // namespace StudentTail

#endif
