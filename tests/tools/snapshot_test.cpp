// kelvane_snapshot run as a program: its PNG, its trace, and how it refuses
// bad input and unwritable files.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kelvane/version.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/variant.h"
#include "tests/support/gdi_fixture.h"
#include "tests/support/process.h"
#include "tests/tools/snapshot_run.h"

namespace kelvane::test {
namespace {

TEST(Snapshot, PngSizeAndColours) {
  TempDir dir;
  const std::string png = dir.File("frame.png");
  Outcome run = Snapshot({"--size", "320x240", "--time", "2006-03-04T10:08:30",
                      "--ticks", "5", "--png", png});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  Image image;
  ASSERT_TRUE(ReadPng(png, &image));
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 240);
  EXPECT_EQ(image.bitDepth, 8);
  EXPECT_EQ(image.colourType, 2);  // RGB

  std::set<std::uint32_t> colours;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) colours.insert(image.At(x, y));
  // Black ground, the red dial, the four clockwork pens, the caption's white.
  for (std::uint32_t c : {0x000000u, 0xFF0000u, 0xA0A0A0u, 0x00FF00u,
                          0x008080u, 0x808000u, 0xFFFFFFu}) {
    EXPECT_TRUE(colours.count(c)) << std::hex << c;
  }
  // Channels in order: the first pixel of the three-o'clock tick is red.
  EXPECT_EQ(image.At(264, 120), 0xFF0000u);
  EXPECT_EQ(image.At(0, 0), 0x000000u);

  struct stat st;
  ASSERT_EQ(stat(png.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frame.png"});
}

TEST(Snapshot, PngShowsTheClientPartOfTheScreen) {
  struct Case {
    const char* size;
    const char* screen;
    int width, height;
  };
  for (Case c : {Case{"200x150", "400x300", 200, 150},
                 Case{"300x200", "100x120", 100, 120}}) {
    TempDir dir;
    Outcome run = Snapshot({"--size", c.size, "--screen", c.screen, "--time",
                        "2020-01-01T00:00:00", "--png", dir.File("f.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Image image;
    ASSERT_TRUE(ReadPng(dir.File("f.png"), &image));
    EXPECT_EQ(image.width, c.width) << c.size << " on " << c.screen;
    EXPECT_EQ(image.height, c.height) << c.size << " on " << c.screen;
  }
}

// The tool's trace is exactly what RenderFrame records on a memory DC for the
// same time, count and sizes.
TEST(Snapshot, TraceOfASmallFrameMatchesRenderFrame) {
  struct Case {
    const kelvane::Variant* variant;
    const char* factor;
    int factorValue;
  };
  for (Case c : {Case{&kelvane::kWindowVariant, "3", 3},
                 Case{&kelvane::kSaverVariant, "7", 7}}) {
    TempDir dir;
    Outcome run = Snapshot({"--variant", c.variant->name, "--size", "64x48",
                        "--screen", "80x60", "--time", "2006-03-04T10:08:30",
                        "--ticks", "12", "--factor", c.factor, "--trace", "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    kelvane::test::TracedBitmap buffer(80, 60);
    SceneState state;
    state.variant = c.variant;
    state.screenWidth = 80;
    state.screenHeight = 60;
    state.backBuffer = buffer.dc();
    state.backBufferBitmap = buffer.bitmap();
    SetEngineSize(state, 64, 48, c.factorValue);
    std::tm t{};
    t.tm_year = 106;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 10;
    t.tm_min = 8;
    t.tm_sec = 30;
    state.lastSecond = 30;
    state.tickCount = 12.0;
    RenderFrameAt(state, t);
    EXPECT_EQ(run.out, buffer.trace()) << c.variant->name;

    auto lines = kelvane::test::SplitLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "CreatePen 0x0000FF");
    EXPECT_EQ(lines[3], "PatBlt 0 0 80 60 PATCOPY");
    EXPECT_EQ(lines.back(), "DeleteObject pen 0x008080");

    // The same trace into a file.
    Outcome toFile = Snapshot({"--variant", c.variant->name, "--size", "64x48",
                           "--screen", "80x60", "--time",
                           "2006-03-04T10:08:30", "--ticks", "12", "--factor",
                           c.factor, "--trace=" + dir.File("t.txt")});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(ReadFile(dir.File("t.txt")), run.out);
  }
}

TEST(Snapshot, DefaultsToNowAndTheWindowVariant) {
  TempDir dir;
  Outcome run = Snapshot({"--trace", "-", "--png", dir.File("now.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("PatBlt 0 0 800 600 PATCOPY"), std::string::npos);
  Image image;
  ASSERT_TRUE(ReadPng(dir.File("now.png"), &image));
  EXPECT_EQ(image.width, 800);
  EXPECT_EQ(image.height, 600);
}

// Leap days by the 400- and 100-year rules, and the last second of a day
// against the hour that does not exist: each refusal names its own reason.
TEST(Snapshot, TimesAreCheckedByTheCalendarAndTheClock) {
  struct Case {
    const char* time;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"2000-02-29T12:00:00", nullptr},  // divisible by 400: a leap year
      {"2004-02-29T12:00:00", nullptr},
      {"1900-02-29T12:00:00", "has no day 29 in its month"},  // by 100, not 400
      {"2006-03-04T23:59:59", nullptr},
      {"2006-03-04T24:00:00", "has no such time of day"},
  };
  for (const Case& c : cases) {
    Outcome run = Snapshot({"--time", c.time, "--size", "64x48", "--trace", "/dev/null"});
    if (c.refusal == nullptr) {
      EXPECT_EQ(run.exitCode, 0) << c.time << ": " << run.err;
      EXPECT_EQ(run.err, "") << c.time;
    } else {
      EXPECT_EQ(run.exitCode, 2) << c.time;
      EXPECT_EQ(run.err, std::string("kelvane_snapshot: --time '") + c.time + "' " + c.refusal +
                             "\n");
    }
  }
}

// Without --variant the tool draws the window program's frame: its trace is
// --variant window's, and not the saver's.
TEST(Snapshot, WithoutAVariantTheTraceIsTheWindowVariants) {
  auto trace = [](std::vector<std::string> variant) {
    std::vector<std::string> args = {"--time", "2006-03-04T10:08:30", "--size", "200x150",
                                     "--ticks", "7", "--trace", "-"};
    args.insert(args.begin(), variant.begin(), variant.end());
    Outcome run = Snapshot(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  };
  const std::string unnamed = trace({});
  ASSERT_FALSE(unnamed.empty());
  EXPECT_EQ(unnamed, trace({"--variant", "window"}));
  EXPECT_NE(unnamed, trace({"--variant", "saver"}));
}

TEST(Snapshot, HelpPrintsUsageAndVersionPrintsTheVersion) {
  const std::string version = std::string("kelvane_snapshot ") + KELVANE_VERSION + "\n";
  Outcome run = Snapshot({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.rfind("usage: kelvane_snapshot", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  run = Snapshot({"--version", "--png", "/nonexistent/x.png"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, version);
  EXPECT_EQ(run.err, "");
}

// The help or the version that cannot be written (a full disk, no standard
// output at all) is a failure; so is a frame for a standard output that is
// closed, and the other output is then left alone.
TEST(Snapshot, WhatCannotBeWrittenToStandardOutputFailsWithOne) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* redirect;
    const char* says;
  };
  const Case cases[] = {
      {{"--help"}, ">/dev/full", "No space left on device"},
      {{"--version"}, ">/dev/full", "No space left on device"},
      {{"--help"}, ">&-", "Bad file descriptor"},
      {{"--version"}, ">&-", "Bad file descriptor"},
      {{"--size", "64x48", "--trace", dir.File("trace"), "--png", "-"}, ">&-",
       "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.redirect);
    std::vector<std::string> args = {"-c", std::string("exec \"$0\" \"$@\" ") + c.redirect,
                                     BuiltProgram("kelvane_snapshot")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome run = RunToEnd("/bin/sh", args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(std::string("cannot write standard output: ") + c.says),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// With its standard streams closed the tool writes its frame where it is
// told and nothing of it to a stream of its own.
TEST(Snapshot, WithItsStandardStreamsClosedItWritesOnlyItsFiles) {
  TempDir dir, open;
  const std::vector<std::string> frame = {"--size", "64x48", "--time", "2006-03-04T10:08:30"};
  auto outputs = [&](const TempDir& in) {
    std::vector<std::string> args = frame;
    for (const char* a : {"--png", "frame.png", "--trace", "trace"})
      args.push_back(a[0] == '-' ? std::string(a) : in.File(a));
    return args;
  };
  ASSERT_EQ(Snapshot(outputs(open)).exitCode, 0);
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" <&- >&- 2>&-",
                                   BuiltProgram("kelvane_snapshot")};
  for (const std::string& a : outputs(dir)) args.push_back(a);
  EXPECT_EQ(RunToEnd("/bin/sh", args).exitCode, 0);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"frame.png", "trace"}));
  EXPECT_TRUE(ReadFile(dir.File("frame.png")) == ReadFile(open.File("frame.png")));
  EXPECT_TRUE(ReadFile(dir.File("trace")) == ReadFile(open.File("trace")));
}

// Bad input: one line on standard error, exit 2, nothing written (not even a
// temporary file).
TEST(Snapshot, BadInputIsRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"-x"},
      {"--size", "0x600"},
      {"--size", "800x0"},
      {"--size", "16385x600"},
      {"--size", "800x16385"},
      {"--size", "800"},
      {"--size", "800x-6"},
      {"--size", "x600"},
      {"--size", "99999999999999999999x1"},
      {"--screen", "axb"},
      {"--screen", "0x0"},
      {"--time", "2006-02-30T10:00:00"},
      {"--time", "2006-13-01T10:00:00"},
      {"--time", "2006-00-10T10:00:00"},
      {"--time", "2006-03-04T24:00:00"},
      {"--time", "2006-03-04T10:60:00"},
      {"--time", "2006-03-04T10:08:61"},
      {"--time", "2006-03-04 10:08:30"},
      {"--time", "06-03-04T10:08:30"},
      {"--time", "tomorrow"},
      {"--ticks", "-1"},
      {"--ticks", "1.5"},
      {"--ticks", "9007199254740993"},
      {"--ticks", ""},
      {"--factor", "0"},
      {"--factor", "10"},
      {"--factor", "three"},
      {"--variant", "other"},
      {"--png"},
  };
  for (const auto& bad : cases) {
    TempDir dir;
    std::vector<std::string> args = bad;
    if (bad != std::vector<std::string>{"--png"}) {
      args.push_back("--png");
      args.push_back(dir.File("out.png"));
    }
    Outcome run = Snapshot(args);
    std::string what = bad[0] + (bad.size() > 1 ? " " + bad[1] : "");
    EXPECT_EQ(run.exitCode, 2) << what;
    EXPECT_EQ(CountLines(run.err), 1) << what << ": " << run.err;
    EXPECT_EQ(run.err.rfind("kelvane_snapshot: ", 0), 0u) << run.err;
    EXPECT_TRUE(dir.Entries().empty()) << what;
  }
}

TEST(Snapshot, MissingOrConflictingOutputIsRefused) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--size", "800x600"},
      {"--png", dir.File("a"), "--trace", dir.File("a")},
  };
  for (const auto& args : cases) {
    Outcome run = Snapshot(args);
    EXPECT_EQ(run.exitCode, 2) << args.size();
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_TRUE(dir.Entries().empty());
  }
}

// A file that cannot be written: one line naming it, exit 1, and neither the
// file nor a temporary one left behind.
TEST(Snapshot, UnwritableFileLeavesNothingBehind) {
  TempDir dir;
  // A directory is never written over; a missing directory is not made.
  ASSERT_EQ(mkdir(dir.File("busy").c_str(), 0755), 0);
  const std::vector<std::string> targets = {dir.File("busy"),
                                            dir.File("no/such/dir.png")};
  for (const std::string& target : targets) {
    for (const char* option : {"--png", "--trace"}) {
      Outcome run = Snapshot({"--size", "64x48", option, target});
      EXPECT_EQ(run.exitCode, 1) << option << " " << target;
      EXPECT_EQ(CountLines(run.err), 1) << run.err;
      EXPECT_NE(run.err.find(target), std::string::npos) << run.err;
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"busy"});
    }
  }
}

}  // namespace
}  // namespace kelvane::test
