// The wall clock as the timers see it. Timers whose period divides a second
// tick on the wall clock's grid of that period, and the frames they drive read
// the time with the C library's time(). On Linux time() reads the coarse
// real-time clock, which the kernel moves on in steps (one each scheduler
// tick, a few milliseconds) and which shows each step a few milliseconds after
// the moment it stands for: right after a second has begun, time() still
// returns the previous one. A tick at a whole second is only worth handing out
// once time() shows that second, or its frame would draw the old one.
//
// So the timers read the fine real-time clock (CLOCK_REALTIME), held at the
// last millisecond of a second until the coarse one (CLOCK_REALTIME_COARSE,
// the clock time() returns the seconds of) has moved into the next second;
// and the wait before a tick at a whole second runs to the moment the coarse
// clock is expected to get there.
#pragma once

#include <cstdint>

namespace kelvane::user {

using Millis = std::int64_t;
using Nanos = std::int64_t;

// Both real-time clocks, read together (the coarse one first).
struct WallReading {
  Nanos coarse;
  Nanos fine;
};

// The reading in milliseconds since the epoch as far as time() agrees: the
// fine clock, but never past the last millisecond of the second that the
// coarse clock shows.
Millis AgreedMillis(const WallReading& reading);

// What is known of how the coarse clock trails the fine one: it moves in
// steps of `step` and shows each value some time after the moment the value
// stands for, the same for every step within the jitter of the kernel's tick.
// Readings bound that time: it is at most how far a reading's coarse value
// trails its fine one, and more than that less one step (the next value was
// not shown yet). A wait for a new second aims between the bounds while they
// are far apart, so that the wake-up narrows them, and just after the upper
// bound once they are close.
class CoarseClockModel {
 public:
  explicit CoarseClockModel(Nanos step) : step_(step) {}

  // Learns from a reading.
  void Observe(const WallReading& reading);
  // How long after the reading AgreedMillis reaches `due` (0: it has). A
  // guess where it depends on the coarse clock: a later reading tells
  // whether it held, and one that turned out early is followed by another.
  Nanos Until(const WallReading& reading, Millis due) const;

  // How far after the upper bound a wake-up aims once the bounds are this
  // close: the jitter of the kernel's tick; also the wait when nothing is
  // known.
  static constexpr Nanos kMargin = 100'000;

 private:
  Nanos step_;
  bool known_ = false;
  Nanos atLeast_ = 0;  // shown more than this after the moment it stands for
  Nanos atMost_ = 0;   // and at most this
};

// The process's wall clock: a reading now (learnt from as well), and the
// wait from now until AgreedMillis reaches `due`.
Millis WallClockMillis();
Nanos UntilWallClockReads(Millis due);

}  // namespace kelvane::user
