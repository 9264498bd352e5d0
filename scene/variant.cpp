#include "scene/variant.h"

#include "mechanism/numeric.h"

namespace kelvane {
namespace {

// The expressions below are evaluated exactly as grouped: single pixels of the
// picture depend on the rounding of each step.

// -tm_sec as the integer negation it is, formed in 64 bits so that no int value
// can overflow, then converted: second 0 gives +0.0 (negating the double would
// give -0.0).
double NegatedSecond(int tmSec) {
  return static_cast<double>(-static_cast<long long>(tmSec));
}

double WindowDriveAngle(int tmSec, double tickCount) {
  return (NegatedSecond(tmSec) - tickCount * 0.1) * 0.314;
}

double SaverDriveAngle(int tmSec, double tickCount) {
  return ((NegatedSecond(tmSec) - tickCount * 0.1) * kPi) * 0.1;
}

// kelvane carries its offsets as products worked out beforehand with 3.14 and
// 3.141592.
void WindowClockworkAngles(double D, double a[kClockworkElements]) {
  a[0] = 1.2050622222222223 - D * 0.3333333333333333 - 0.06544983333333333;
  a[1] = 1.2050622222222223 - D * (-2.0);
  a[2] = D + D - 0.0785398;
  a[3] = D * (-10.0);
  a[4] = 0.0;
  a[5] = D * 30.0;
  a[6] = D * (-0.3333333333333333) - 0.5060232047555556;
  a[7] = D * 0.041666666666666664 - 0.5060232047555556 - 0.049087375;
  a[8] = D * 0.041666666666666664 - 0.5060232047555556;
  a[9] = 0.05235986666666667 -
         (0.5060232047555556 - D * (-0.005555555555555555));
  a[10] = D * (-0.005555555555555555) - 0.15692252040000002;
  a[11] = 0.09817475 - (0.15692252040000002 - D * (-0.0013888888888888887));
  a[12] = D * (-0.0013888888888888887) - 0.15692252040000002;
  a[13] = 0.13089966666666666 -
          (0.15692252040000002 - D * 0.00046296296296296287);
}

// kelvane_saver multiplies pi by its constants at run time.
void SaverClockworkAngles(double D, double a[kClockworkElements]) {
  a[0] = kPi * 0.3837777777777778 - D * 0.3333333333333333 -
         kPi * 0.020833333333333332;
  a[1] = kPi * 0.3837777777777778 - D * (-2.0);
  a[2] = D + D - kPi * 0.025;
  a[3] = D * (-10.0);
  a[4] = 0.0;
  a[5] = D * 30.0;
  a[6] = D * (-0.3333333333333333) - kPi * 0.16107222222222223;
  a[7] = D * 0.041666666666666664 - kPi * 0.16107222222222223 -
         kPi * 0.015625;
  a[8] = D * 0.041666666666666664 - kPi * 0.16107222222222223;
  a[9] = kPi * 0.016666666666666666 -
         (D * 0.005555555555555555 - kPi * (-0.16107222222222223));
  a[10] = D * (-0.005555555555555555) - kPi * 0.04995;
  a[11] = kPi * 0.03125 - (D * 0.0013888888888888887 - kPi * (-0.04995));
  a[12] = D * (-0.0013888888888888887) - kPi * 0.04995;
  a[13] = kPi * 0.041666666666666664 -
          (kPi * 0.04995 - D * 0.00046296296296296287);
}

}  // namespace

const Variant kWindowVariant = {.name = "window",
                                .timerId = 1,
                                .timerPeriodMs = 100,
                                .creationFactor = 7,
                                .resizeFactor = 3,
                                .rotorFlankPi = 3.14,
                                .driveAngle = WindowDriveAngle,
                                .clockworkAngles = WindowClockworkAngles};
const Variant kSaverVariant = {.name = "saver",
                               .timerId = 100,
                               .timerPeriodMs = 100,
                               .creationFactor = 7,
                               .resizeFactor = 3,
                               .rotorFlankPi = kPi,
                               .driveAngle = SaverDriveAngle,
                               .clockworkAngles = SaverClockworkAngles};

}  // namespace kelvane
