// The rotor outline's flank parameter, shared by DrawRotor and its tests.
#pragma once

namespace kelvane {

// The rotor outline is sampled at k = 0 .. kRotorFlankSamples - 1.
inline constexpr int kRotorFlankSamples = 91;

// Sample k of the flank parameter: pi/6 + k pi/90, from pi/6 to 7pi/6 in
// 2 degree steps, with `flankPi` standing in for pi. Evaluated left to right
// as written, so the last sample for 3.14 is 3.6633333333333336, not the sum
// of ninety steps.
constexpr double RotorFlankParameter(int k, double flankPi) {
  return flankPi / 6.0 + k * flankPi / 90.0;
}

// Whether the flank's envelope term changes sign at u: the middle flank,
// pi/2 <= u < 5pi/6.
constexpr bool RotorFlankIsNegated(double u, double flankPi) {
  return flankPi / 2.0 <= u && u < 5.0 * flankPi / 6.0;
}

}  // namespace kelvane
