// Student's t tails against the tables' values.
#include <gtest/gtest.h>

#include <cmath>

#include "checks/StudentTail.hh"

namespace {

// With 1e9 degrees of freedom the tail is practically the normal one, hence 1.959964 at 0.05. The
// tolerances are relative, so that the tail of 1e-8 is checked as closely as the large ones.
TEST(StudentTailTest, TailsAndCriticalValuesAreTheTablesOnes) {
  const struct {
    double nu;
    double alpha;  // two-sided
    double t;
  } cases[] = {
      {1, 0.05, 12.706205},  {2, 0.05, 4.302653},   {10, 0.05, 2.228139},
      {18, 0.01, 2.878440},  {30, 0.001, 3.645959}, {1000, 0.05, 1.962339},
      {1e9, 0.05, 1.959964}, {1e9, 1e-8, 5.730729},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nu);
    EXPECT_NEAR(StudentTail::TwoSided(c.t, c.nu), c.alpha, 1e-5 * c.alpha);
    EXPECT_NEAR(StudentTail::Critical(c.alpha, c.nu), c.t, 1e-5 * c.t);
  }
  // The two ends are exact: the tails beyond 0 hold everything, those beyond infinity nothing.
  EXPECT_EQ(StudentTail::TwoSided(0, 5), 1);
  EXPECT_EQ(StudentTail::TwoSided(INFINITY, 5), 0);
}

}  // namespace
