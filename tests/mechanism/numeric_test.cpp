// Turning computed coordinates into ints: toward zero in range, and defined
// for NaN, infinities and everything beyond int.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "mechanism/numeric.h"

namespace {

using kelvane::TruncateToInt;

TEST(TruncateToInt, TowardZeroInRangeAndSaturatedBeyond) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    int out;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {-0.0, 0},
      {std::nextafter(2147483648.0, 0.0), INT_MAX},  // just below 2^31
      {2147483647.0, INT_MAX},
      {2147483648.0, INT_MAX},
      {1e300, INT_MAX},
      {inf, INT_MAX},
      {-2147483648.0, INT_MIN},
      {std::nextafter(-2147483649.0, 0.0), INT_MIN},  // just above -2^31 - 1
      {-2147483649.0, INT_MIN},
      {-1e300, INT_MIN},
      {-inf, INT_MIN},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateToInt(c.in), c.out) << c.in;
  static_assert(TruncateToInt(-7.99) == -7 && TruncateToInt(3e9) == INT_MAX);
}

}  // namespace
