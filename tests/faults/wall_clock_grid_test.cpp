// The saver's frames on the wall clock's tenths of a second while that clock
// is set back and forth (under libfaketime, the machine's own clock untouched):
// within one period of each change the frames read the time just after the
// new clock's tenths again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The time probe's notes: the (faked) wall clock in ns at each frame.
std::vector<long long> FrameMoments(const std::string& path) {
  std::vector<long long> moments;
  std::ifstream in(path);
  long long at, second;
  while (in >> at >> second) moments.push_back(at);
  return moments;
}

class WallClockGridTest : public XvfbTest {};

TEST_F(WallClockGridTest, FramesBackOnTheTenthsWithinOnePeriodOfTheClockBeingSet) {
  const std::string base = ::testing::TempDir() + "kelvane-grid-" + std::to_string(getpid());
  const std::string offsetFile = base + ".offset";
  const std::string notes = base + ".frames";
  auto setOffset = [&](const char* offset) { std::ofstream(offsetFile, std::ios::trunc) << offset << "\n"; };
  // Started 0.55 s off the machine's clock: off its tenths by half of one.
  setOffset("+0.55");
  std::remove(notes.c_str());
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  SpawnOptions options;
  options.env = {{"TZ", "UTC"},
                 // The probe first, so that it sees the faked clock.
                 {"LD_PRELOAD", BuiltProgram("kelvane_time_probe.so") + " " + kFakeTimeLibrary},
                 {"KELVANE_TIME_PROBE", notes},
                 {"FAKETIME_TIMESTAMP_FILE", offsetFile},
                 {"FAKETIME_NO_CACHE", "1"},
                 {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                 {"ASAN_OPTIONS", asan + ":verify_asan_link_order=0"}};
  ChildProcess saver = Run("kelvane_saver", {"/s"}, options);
  ASSERT_TRUE(saver.started()) << saver.error();

  // Frames within 40 ms after a tenth of the faked clock, of the twelve that
  // follow the first `skip` after frame `from`. Each offset below moves the
  // clock's tenths by half a period, so frames left on the old phase come 50
  // ms after a new tenth, and a frame drawn late on a busy machine still
  // counts as on time.
  auto onTenths = [&](std::size_t from, std::size_t skip, std::string* shown) {
    std::vector<long long> moments;
    EXPECT_TRUE(WaitUntil([&] { return (moments = FrameMoments(notes)).size() >= from + skip + 12; }, 10s))
        << saver.Describe() << "\n" << saver.Stderr();
    int on = 0;
    for (std::size_t i = from + skip; i < moments.size() && i < from + skip + 12; ++i) {
      long long phase = ((moments[i] % 100'000'000) + 100'000'000) % 100'000'000;
      on += phase < 40'000'000;
      *shown += std::to_string(phase / 1000) + " ";
    }
    return on;
  };
  std::string shown;
  EXPECT_GE(onTenths(0, 5, &shown), 10) << "frames at (us after a tenth): " << shown;
  for (const char* offset : {"-10800.30", "+0.65", "+18017.10", "-0.05"}) {
    SCOPED_TRACE(std::string("clock offset ") + offset + " s");
    std::size_t before = FrameMoments(notes).size();
    setOffset(offset);
    shown.clear();
    // The frame in flight and the one that may still come on the old phase.
    EXPECT_GE(onTenths(before, 2, &shown), 10) << "frames at (us after a tenth): " << shown;
    ASSERT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
  }
  std::remove(offsetFile.c_str());
  std::remove(notes.c_str());
}

}  // namespace
}  // namespace kelvane::test
