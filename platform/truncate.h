// Turning computed geometry into pixel coordinates.
#pragma once

#include <climits>
#include <cmath>

namespace kelvane {

// Truncates toward zero, as a C cast does for doubles in range: 2.9 -> 2,
// -2.9 -> -2. Defined for every double, where a plain cast is not:
//   NaN                      -> 0
//   v >= INT_MAX + 1 (or +inf) -> INT_MAX
//   v <= INT_MIN - 1 (or -inf) -> INT_MIN
// Every coordinate computed in floating point goes through this helper.
constexpr int TruncateToInt(double v) noexcept {
  // In range, the usual case, in two comparisons (NaN fails both).
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int>(v);
  if (!(v == v)) return 0;  // NaN
  return v > 0 ? INT_MAX : INT_MIN;
}

}  // namespace kelvane
