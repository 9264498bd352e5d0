// kelvane.exe shows the clock: a screenshot of its window is, pixel for
// pixel, the Linux trace of the same frame drawn by Wine's GDI, and its
// caption and title read right in an English and in a Japanese locale.
//
// The programs carry no switch to fix the time, so the frame on the screen is
// found out: the process is stopped (the picture stays as it is), and among
// the frames of the last seconds and their tick counts, drawn on Linux, the
// one nearest the screenshot is taken. Its trace is then drawn under Wine
// (kelvane_replay) and must equal the screenshot exactly.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "mechanism/numeric.h"
#include "platform/gdi/text.h"
#include "platform/gdi_debug.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/variant.h"
#include "tests/support/artifacts.h"
#include "tests/wine/wine_suite.h"

namespace kelvane::test::wine {
namespace {

using namespace std::chrono_literals;

constexpr char kTitleUtf8[] = "\xe3\x82\xb1\xe3\x83\xab\xe3\x83\x99\xe3\x83\xbc\xe3\x83\xb3";
constexpr int kScreenW = 1024, kScreenH = 768;

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Image Crop(const Screenshot& s, int x0, int y0, int w, int h) {
  Image out{w, h, {}};
  out.pixels.reserve(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.pixels.push_back(s.Pixel(x0 + x, y0 + y) & 0xFFFFFF);
  return out;
}

bool ReadPpm(const std::string& path, Image* image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> image->width >> image->height >> max;
  in.get();
  if (!in || magic != "P6" || max != 255) return false;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(image->width) * image->height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!in) return false;
  image->pixels.clear();
  for (std::size_t i = 0; i < rgb.size(); i += 3)
    image->pixels.push_back(static_cast<std::uint32_t>(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return true;
}

std::string SavePng(const std::string& name, const Image& image) {
  return WriteArtifactPng(name, image.pixels.data(), image.width, image.height, image.width);
}

// kelvane's frame for `time` and `ticks` as the Linux build draws it, the
// part a client of w x h shows.
Image LinuxFrame(const std::tm& time, int ticks, int clientW, int clientH, int w, int h) {
  SceneState state;
  state.variant = &kelvane::kWindowVariant;
  state.screenWidth = kScreenW;
  state.screenHeight = kScreenH;
  CreateBackBuffer(state, nullptr);
  SetEngineSize(state, clientW, clientH, state.variant->resizeFactor);
  state.lastSecond = time.tm_sec;
  state.tickCount = ticks;
  RenderFrameAt(state, time);
  kelvane::gdi::PixelView view;
  Image out{w, h, {}};
  if (kelvane::gdi::GetDCPixels(state.backBuffer, &view))
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out.pixels.push_back(view.pixels[static_cast<std::size_t>(y) * view.stride + x]);
  DestroyBackBuffer(state);
  return out;
}

int Differences(const Image& a, const Image& b) {
  if (a.pixels.size() != b.pixels.size()) return INT32_MAX;
  int n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

std::string TimeText(const std::tm& t) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

struct Shown {
  std::tm time{};
  int ticks = 0;
  int differences = INT32_MAX;  // from the Linux drawing of the frame
  int runnerUp = INT32_MAX;     // the next nearest frame's
};

// The frame among those of the seconds up to `stoppedAt`: the one whose
// Linux drawing differs least from the screenshot.
Shown FindShownFrame(const Image& screen, std::time_t stoppedAt, int clientW, int clientH) {
  Shown best;
  for (std::time_t t = stoppedAt - 3; t <= stoppedAt; ++t) {
    std::tm tm{};
    gmtime_r(&t, &tm);  // the programs run with TZ=UTC
    for (int ticks = 0; ticks <= 40; ++ticks) {
      int d = Differences(screen, LinuxFrame(tm, ticks, clientW, clientH, screen.width,
                                             screen.height));
      if (d < best.differences) {
        best.runnerUp = best.differences;
        best.time = tm;
        best.ticks = ticks;
        best.differences = d;
      } else if (d < best.runnerUp) {
        best.runnerUp = d;
      }
    }
  }
  return best;
}

// The caption compared with its Linux rendering (FreeType, IPA Gothic): the
// same glyphs in the same box, each pixel that both show in the text's own
// colours agreeing (black glyphs on white; the clockwork's coloured lines
// cross the box). Where the glyphs sit in the box is the system's own (the
// font's ascent as Windows reads it): they may lie a pixel or two apart, so
// the best of those offsets is taken.
void ExpectCaptionReadsAsOnLinux(const Image& screen, const Image& onLinux, const std::tm& time,
                                 int clientW, int clientH, const std::string& locale) {
  char caption[64];
  int length = std::snprintf(caption, sizeof caption, "%2d\x94\x4e%d\x8c\x8e%2d\x93\xfa",
                             time.tm_year + 1900, time.tm_mon + 1, time.tm_mday);
  int boxW = 0, boxH = 0;
  kelvane::gdi::text::Extent(caption, length, &boxW, &boxH);
  ASSERT_GT(boxW, 20);
  const int x0 = clientW / 2 - 80, y0 = clientH / 2 + clientH / 4;
  // The box less a margin of the largest offset tried, within the screenshot.
  constexpr int kOffset = 2;
  const int left = std::max(x0 + kOffset, kOffset), top = std::max(y0 + kOffset, kOffset);
  const int right = std::min(x0 + boxW - kOffset, screen.width - kOffset);
  const int bottom = std::min(y0 + boxH - kOffset, screen.height - kOffset);
  ASSERT_LT(left, right);
  ASSERT_LT(top, bottom);
  int bestAgree = -1, bestCompared = 0, bestDx = 0, bestDy = 0, glyphPixels = 0;
  for (int dy = -kOffset; dy <= kOffset; ++dy) {
    for (int dx = -kOffset; dx <= kOffset; ++dx) {
      int compared = 0, agreeing = 0, ink = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
          std::uint32_t a = screen.At(x, y), b = onLinux.At(x - dx, y - dy);
          if ((a != 0 && a != 0xFFFFFF) || (b != 0 && b != 0xFFFFFF)) continue;
          ++compared;
          agreeing += a == b;
          ink += b == 0;
        }
      }
      if (compared > 0 && (bestAgree < 0 || agreeing * bestCompared > bestAgree * compared)) {
        bestAgree = agreeing;
        bestCompared = compared;
        bestDx = dx;
        bestDy = dy;
        glyphPixels = ink;
      }
    }
  }
  const int area = (right - left) * (bottom - top);
  EXPECT_GT(bestCompared, area * 7 / 10) << locale << ": the caption's box is hidden";
  EXPECT_GT(glyphPixels, 100) << locale << ": the caption has no glyphs";
  EXPECT_GE(bestAgree * 100, bestCompared * 99)
      << locale << ": the caption is not the Linux one: at best (" << bestDx << ", " << bestDy
      << ") " << bestAgree << " of " << bestCompared << " pixels agree";
  ::testing::Test::RecordProperty("caption_offset", std::to_string(bestDx) + "," + std::to_string(bestDy));
}

class KelvaneWindowTest : public WineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KelvaneWindowTest, ShowsTheLinuxFrameAsWineDrawsItWithItsCaptionAndTitleLegible) {
  const std::string locale = GetParam();
  ChildProcess clock = suite().Start(WindowsFile("kelvane.exe"), {}, locale);
  ASSERT_TRUE(clock.started()) << clock.error();
  TopWindow w;
  ASSERT_TRUE(WaitForTopWindow("kelvane", &w)) << clock.Stderr();
  // The title as Windows keeps it, and as X shows it.
  EXPECT_EQ(w.title, kTitleUtf8) << locale;
  std::vector<Window> xWindows = WindowsOfClass(suite().x(), "kelvane.exe");
  ASSERT_FALSE(xWindows.empty());
  bool titled = false;
  for (Window xw : xWindows)
    titled = titled || StringProperty(suite().x(), xw, "_NET_WM_NAME") == kTitleUtf8;
  EXPECT_TRUE(titled) << locale << ": no X window of kelvane.exe is titled in UTF-8";

  ASSERT_TRUE(WaitForFrames(3)) << "the clock does not move";
  ASSERT_GT(w.width, 200);
  const int cw = std::min(w.width, kScreenW - w.x), ch = std::min(w.height, kScreenH - w.y);

  Image shot, replayed;
  Shown shown;
  bool equal = false;
  // A stop may fall between the requests of one blit; the next stop will not.
  for (int attempt = 0; attempt < 3 && !equal; ++attempt) {
    clock.Signal(SIGSTOP);
    std::time_t stoppedAt = std::time(nullptr);
    SleepMs(150);
    shot = Crop(CaptureRoot(suite().x()), w.x, w.y, cw, ch);
    shown = FindShownFrame(shot, stoppedAt, w.width, w.height);
    std::string trace = ArtifactDir() + "/frame.trace";
    ChildProcess snapshot = ChildProcess::Spawn(
        BuiltProgram("kelvane_snapshot"),
        {"--size", std::to_string(w.width) + "x" + std::to_string(w.height), "--screen",
         std::to_string(kScreenW) + "x" + std::to_string(kScreenH), "--time",
         TimeText(shown.time), "--ticks", std::to_string(shown.ticks), "--trace", trace},
        SpawnOptions{"", {{"TZ", "UTC"}}, {}});
    ASSERT_TRUE(snapshot.Wait(30s) && snapshot.exitCode() == 0) << snapshot.Stderr();
    std::string ppm = ArtifactDir() + "/replayed.ppm";
    Finished replay = suite().Run(
        WindowsTestProgram("kelvane_replay.exe"),
        {DosPath(trace), std::to_string(kScreenW) + "x" + std::to_string(kScreenH),
         std::to_string(w.width) + "x" + std::to_string(w.height), DosPath(ppm)},
        60s, locale);
    ASSERT_TRUE(replay.ended && replay.code == 0) << replay.err;
    ASSERT_TRUE(ReadPpm(ppm, &replayed));
    replayed.width = std::min(replayed.width, cw);
    if (replayed.width == cw && replayed.height >= ch) {
      replayed.height = ch;
      replayed.pixels.resize(static_cast<std::size_t>(cw) * ch);
    }
    equal = Differences(shot, replayed) == 0;
    if (!equal) {
      clock.Signal(SIGCONT);
      ASSERT_TRUE(WaitForFrames(2));
    }
  }
  EXPECT_TRUE(equal) << locale << ": the window is not the Linux trace drawn by Wine; nearest "
                     << TimeText(shown.time) << " with " << shown.ticks << " ticks ("
                     << shown.differences << " pixels from the Linux drawing, the next "
                     << shown.runnerUp << "); " << Differences(shot, replayed)
                     << " pixels differ: " << SavePng("window.png", shot) << ", "
                     << SavePng("replayed.png", replayed);
  RecordProperty("frame", TimeText(shown.time) + " +" + std::to_string(shown.ticks));

  Image onLinux = LinuxFrame(shown.time, shown.ticks, w.width, w.height, cw, ch);
  ExpectCaptionReadsAsOnLinux(shot, onLinux, shown.time, w.width, w.height, locale);
  if (HasFailure()) SavePng("window-" + locale + ".png", shot), SavePng("linux.png", onLinux);

  clock.Signal(SIGCONT);
  suite().Helper({"close", std::to_string(w.handle)});
  ASSERT_TRUE(clock.Wait(20s)) << "kelvane.exe does not end when its window is closed";
  EXPECT_EQ(clock.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, KelvaneWindowTest, ::testing::Values(kEnglish, kJapanese));

}  // namespace
}  // namespace kelvane::test::wine
