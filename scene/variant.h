// What differs between kelvane (the window) and kelvane_saver (the screen
// saver), kept as data in this one place: each program takes every one of
// these from its own record and carries no copy; the snapshot tool picks
// either by the name its --variant option gives.
#pragma once

#include "platform/win32.h"

namespace kelvane {

// Elements of the clockwork, in drawing order; the housing takes no angle.
inline constexpr int kClockworkElements = 14;

struct Variant {
  const char* name;  // "window" or "saver", as --variant names it
  // The frame timer started at window creation: its id and period.
  UINT_PTR timerId;
  UINT timerPeriodMs;
  // The engine-size factors: at window creation, and on every size change.
  int creationFactor;
  int resizeFactor;
  // The value of pi the rotor's flank parameter is computed with.
  double rotorFlankPi;
  // driveAngle from the frame's tm_sec and its (possibly reset) tick count.
  double (*driveAngle)(int tmSec, double tickCount);
  // The angle argument of each clockwork element for drive angle D:
  // angles[i] belongs to element i + 1 (angles[4], the housing, is 0.0;
  // angles[5] is the rotor's shaft angle).
  void (*clockworkAngles)(double D, double angles[kClockworkElements]);
};

extern const Variant kWindowVariant;  // kelvane
extern const Variant kSaverVariant;   // kelvane_saver

}  // namespace kelvane
