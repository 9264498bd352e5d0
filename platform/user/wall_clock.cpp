#include "platform/user/wall_clock.h"

#include <time.h>

#include <algorithm>

namespace kelvane::user {

namespace {

constexpr Nanos kSecond = 1'000'000'000;
constexpr Nanos kMillisecond = 1'000'000;

// Division rounding toward minus infinity (the clocks may read before 1970
// under a test's fake time), and toward plus infinity, for b > 0.
Nanos FloorDiv(Nanos a, Nanos b) { return a / b - (a % b < 0 ? 1 : 0); }
Nanos CeilDiv(Nanos a, Nanos b) { return -FloorDiv(-a, b); }

Nanos Read(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<Nanos>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

WallReading ReadBoth() {
  // The coarse clock first: it then cannot be ahead of the fine reading.
  Nanos coarse = Read(CLOCK_REALTIME_COARSE);
  return {coarse, Read(CLOCK_REALTIME)};
}

CoarseClockModel& Model() {
  static CoarseClockModel model = [] {
    timespec res{};
    Nanos step = clock_getres(CLOCK_REALTIME_COARSE, &res) == 0
                     ? static_cast<Nanos>(res.tv_sec) * kSecond + res.tv_nsec
                     : 0;
    return CoarseClockModel(step);
  }();
  return model;
}

}  // namespace

Millis AgreedMillis(const WallReading& reading) {
  Millis fine = FloorDiv(reading.fine, kMillisecond);
  Millis lastOfShownSecond = (FloorDiv(reading.coarse, kSecond) + 1) * 1000 - 1;
  return std::min(fine, lastOfShownSecond);
}

void CoarseClockModel::Observe(const WallReading& reading) {
  if (step_ <= 0) return;
  Nanos lag = reading.fine - reading.coarse;
  // Not a pair of readings of one clock (set in between, or not stepping).
  if (lag < 0 || lag >= kSecond) return;
  Nanos atLeast = std::max(known_ ? atLeast_ : lag - step_, lag - step_);
  Nanos atMost = std::min(known_ ? atMost_ : lag, lag);
  if (atLeast >= atMost) {
    // The delay moved (the kernel's tick drifts): start again from this reading.
    atLeast = lag - step_;
    atMost = lag;
  }
  known_ = true;
  atLeast_ = atLeast;
  atMost_ = atMost;
}

Nanos CoarseClockModel::Until(const WallReading& reading, Millis due) const {
  if (AgreedMillis(reading) >= due) return 0;
  Nanos wait = due * kMillisecond - reading.fine;
  Nanos second = FloorDiv(due, 1000) * kSecond;
  if (reading.coarse < second) {
    // The coarse clock has yet to show the second `due` lies in: its first
    // value in that second, and when that value is expected to be shown.
    Nanos shown = reading.fine + kMargin;
    if (step_ > 0 && known_) {
      Nanos first = reading.coarse + CeilDiv(second - reading.coarse, step_) * step_;
      Nanos delay = atMost_ - atLeast_ > kMargin ? atLeast_ + (atMost_ - atLeast_) / 2
                                                 : atMost_ + kMargin;
      shown = std::max(reading.fine + 1, first + delay);
    }
    wait = std::max(wait, shown - reading.fine);
  }
  return std::max<Nanos>(wait, 1);
}

Millis WallClockMillis() {
  WallReading reading = ReadBoth();
  Model().Observe(reading);
  return AgreedMillis(reading);
}

Nanos UntilWallClockReads(Millis due) {
  WallReading reading = ReadBoth();
  Model().Observe(reading);
  return Model().Until(reading, due);
}

}  // namespace kelvane::user
