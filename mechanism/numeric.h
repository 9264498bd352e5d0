// Turning computed geometry into pixel coordinates, and the pi the drawings
// are computed with: the one place the drawings (and the scene above them)
// take these from.
#pragma once

#include <climits>
#include <cstdint>

namespace kelvane {

inline constexpr double kPi = 3.141592653589793;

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

// An integer sum formed in 64 bits, clamped to the int range.
constexpr int ClampToInt(std::int64_t v) noexcept {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace kelvane
