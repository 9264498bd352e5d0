// What differs between kelvane (the window) and kelvane_saver (the screen
// saver), kept as data in this one place. Each program picks its own record;
// the snapshot tool picks either.
#pragma once

namespace kelvane {

// Elements of the clockwork, in drawing order; the housing takes no angle.
inline constexpr int kClockworkElements = 14;

struct Deliverable {
  const char* name;  // "window" or "saver"
  // The value of pi the rotor's flank parameter is computed with.
  double rotorFlankPi;
  // driveAngle from the frame's tm_sec and its (possibly reset) tick count.
  double (*driveAngle)(int tmSec, double tickCount);
  // The angle argument of each clockwork element for drive angle D:
  // angles[i] belongs to element i + 1 (angles[4], the housing, is 0.0;
  // angles[5] is the rotor's shaft angle).
  void (*clockworkAngles)(double D, double angles[kClockworkElements]);
};

extern const Deliverable kWindowDeliverable;  // kelvane
extern const Deliverable kSaverDeliverable;   // kelvane_saver

}  // namespace kelvane
