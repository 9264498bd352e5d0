// The wall clock as the grid timers read it: the fine real-time clock held
// back at a change of second until the coarse clock, the one time() reads, has
// shown the new second; and the wait for that, learnt from readings.
#include "platform/user/wall_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvane::user {
namespace {

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kSecond = 1'000'000'000;

TEST(WallClockTest, AgreedMillisIsTheFineClockHeldUntilTheCoarseOneShowsItsSecond) {
  struct Case {
    Nanos coarse, fine;
    Millis expected;
  };
  for (const Case& c : std::vector<Case>{
           {41 * kSecond + 96 * kMs, 41 * kSecond + 100 * kMs + 400'000, 41100},
           // The second has begun but time() still shows the old one.
           {41 * kSecond + 996 * kMs, 42 * kSecond + 300'000, 41999},
           {42 * kSecond, 42 * kSecond + 4 * kMs, 42004},
           // Before 1970 (a test's fake clock): seconds round down too.
           {-kSecond - 4 * kMs, -kSecond + 2 * kMs, -1001},
           {-2 * kSecond + 4 * kMs, -kSecond + 2 * kMs, -1001}})
    EXPECT_EQ(AgreedMillis({c.coarse, c.fine}), c.expected) << c.coarse << " " << c.fine;
}

// A coarse clock as the kernel keeps it: values on a lattice of `step` (at
// `phase` within it), each shown `shownAfter` after the moment it stands for.
struct CoarseKernel {
  Nanos step, phase, shownAfter;
  WallReading At(Nanos fine) const {
    Nanos latest = fine - shownAfter - phase;
    Nanos k = latest / step - (latest % step < 0 ? 1 : 0);
    return {k * step + phase, fine};
  }
  // When AgreedMillis first reaches `due`.
  Nanos Reaches(Millis due) const {
    for (Nanos t = due * kMs;; t += 1000)
      if (AgreedMillis(At(t)) >= due) return t;
  }
};

// Follows the model's waits from `from` until the clock reads `due`: the
// moment it got there and the number of wake-ups it took.
std::pair<Nanos, int> WaitFor(CoarseClockModel& model, const CoarseKernel& kernel, Nanos from,
                              Millis due) {
  Nanos t = from;
  for (int wakes = 0; wakes < 1000; ++wakes) {
    WallReading r = kernel.At(t);
    model.Observe(r);
    if (AgreedMillis(r) >= due) return {t, wakes};
    Nanos wait = model.Until(r, due);
    EXPECT_GT(wait, 0);
    t += wait;
  }
  ADD_FAILURE() << "the clock never got to " << due;
  return {t, 1000};
}

// Waits for the seconds from `first` on (each from 50 ms before it): none
// ends before the clock gets there or a step after; from `settled` on each
// ends within twice the margin, in at most three wake-ups.
void ExpectSeconds(CoarseClockModel& model, const CoarseKernel& kernel, Millis first, int count,
                   int settled) {
  for (int i = 0; i < count; ++i) {
    Millis due = first + 1000 * i;
    SCOPED_TRACE(due);
    Nanos truth = kernel.Reaches(due);
    auto [got, wakes] = WaitFor(model, kernel, due * kMs - 50 * kMs, due);
    EXPECT_GE(got, truth);
    EXPECT_LE(got - truth, kernel.step);
    if (i < settled) continue;
    EXPECT_LE(got - truth, 2 * CoarseClockModel::kMargin);
    EXPECT_LE(wakes, 3);
  }
}

TEST(WallClockTest, WaitsEndJustAfterTheCoarseClockShowsTheNewSecond) {
  // This machine's kind of kernel: 4 ms steps, each shown 3.18 ms late.
  CoarseKernel kernel{4 * kMs, 1'224'000, 3'180'000};
  CoarseClockModel model(kernel.step);
  ExpectSeconds(model, kernel, 41000, 12, 6);
  // Within a second the fine clock decides alone: to the nanosecond.
  EXPECT_EQ(WaitFor(model, kernel, 53'050 * kMs, 53'100).first, 53'100 * kMs);
}

TEST(WallClockTest, ACoarseClockShowingLaterOrSoonerThanLearntIsFollowed) {
  CoarseKernel kernel{4 * kMs, 0, 1 * kMs};
  CoarseClockModel model(kernel.step);
  ExpectSeconds(model, kernel, 41000, 8, 5);
  kernel.shownAfter = 3'500'000;  // the kernel's tick moved
  ExpectSeconds(model, kernel, 49000, 8, 6);
  kernel.shownAfter = 500'000;
  ExpectSeconds(model, kernel, 57000, 8, 6);
}

TEST(WallClockTest, WithoutAStepToGoByTheWaitRetriesUntilTheSecondShows) {
  CoarseKernel kernel{4 * kMs, 0, 2 * kMs};
  CoarseClockModel unknown(0);  // the coarse clock's resolution could not be read
  Nanos truth = kernel.Reaches(41000);
  auto [got, wakes] = WaitFor(unknown, kernel, 40'950 * kMs, 41000);
  EXPECT_GE(got, truth);
  EXPECT_LE(got - truth, CoarseClockModel::kMargin);
  EXPECT_GE(wakes, 2);
}

}  // namespace
}  // namespace kelvane::user
