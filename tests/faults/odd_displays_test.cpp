// Both programs on displays out of the ordinary, under a real X server: a
// preview whose host cannot be seen or lives on another screen, kelvane
// covered, a monitor asleep, 8-bit PseudoColor and 16-bit screens, a very
// wide screen, a screen too large for a back buffer, a window that cannot be
// made and a machine without fonts.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/dpms.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr char kSaverClass[] = "WindowsScreenSaverClass";
constexpr std::uint32_t kRed = 0xFF0000;
// The five pens of a frame, as 0x00RRGGBB.
constexpr std::uint32_t kPens[] = {0xFF0000, 0xA0A0A0, 0x00FF00, 0x008080, 0x808000};

// Nanoseconds of CPU the process has used.
long long CpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  in >> ns;
  return ns;
}

// Resident memory of a process in KiB.
long RssKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// What a rectangle of a screen's root shows, as 0x00RRGGBB colours (looked up
// in the screen's colormap, so any visual reads alike) and how many pixels
// have each.
std::map<std::uint32_t, int> ColoursOn(Display* dpy, int screen, int x, int y, int w, int h) {
  std::map<std::uint32_t, int> out;
  XImage* image = XGetImage(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return out;
  std::map<unsigned long, int> pixels;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) ++pixels[XGetPixel(image, col, row)];
  XDestroyImage(image);
  for (const auto& [pixel, count] : pixels) {
    XColor c{};
    c.pixel = pixel;
    XQueryColor(dpy, DefaultColormap(dpy, screen), &c);
    const std::uint32_t rgb = (static_cast<std::uint32_t>(c.red >> 8) << 16) |
                              (static_cast<std::uint32_t>(c.green >> 8) << 8) | (c.blue >> 8);
    out[rgb] += count;
  }
  return out;
}

// The two programs as started full screen, and the class of their window.
struct Program {
  const char* program;
  std::vector<std::string> args;
  const char* className;
};
const Program kBothPrograms[] = {{"kelvane_saver", {"/s"}, kSaverClass},
                                 {"kelvane", {}, "kelvane"}};

XvfbOptions ScreenOf(int width, int height, int depth, std::vector<std::string> extra = {}) {
  XvfbOptions o;
  o.width = width;
  o.height = height;
  o.depth = depth;
  o.extraArgs = std::move(extra);
  return o;
}

// How a window is put out of sight, and back.
enum class Hiding { kUnmapped, kParentUnmapped, kCovered };
constexpr struct {
  Hiding how;
  const char* name;
} kHidings[] = {{Hiding::kUnmapped, "unmapped"},
                {Hiding::kParentUnmapped, "its parent unmapped"},
                {Hiding::kCovered, "covered whole by another window"}};

class OddDisplayTest : public XvfbTest {
 protected:
  // A mapped window (white) on `parent`.
  Window MakeWindow(Window parent, int screen, int x, int y, int w, int h) {
    Window win = XCreateSimpleWindow(this->x(), parent, x, y, static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 0, 0,
                                     WhitePixel(this->x(), screen));
    XMapWindow(this->x(), win);
    XSync(this->x(), False);
    return win;
  }

  // The preview child of `host` once it is mapped, or 0.
  Window WaitForPreview(Window host) {
    Window found = 0;
    WaitUntil([&] { return (found = ChildOfClass(x(), host, kSaverClass)) != 0; }, 5s);
    return found;
  }

  // The colours a window of ours shows on `screen` (its area on the root).
  std::map<std::uint32_t, int> ColoursOfWindow(Window w, int screen) {
    Window root, child;
    int rx = 0, ry = 0;
    unsigned int width = 0, height = 0, border, depth;
    if (!XGetGeometry(x(), w, &root, &rx, &ry, &width, &height, &border, &depth)) return {};
    XTranslateCoordinates(x(), w, root, 0, 0, &rx, &ry, &child);
    return ColoursOn(x(), screen, rx, ry, static_cast<int>(width), static_cast<int>(height));
  }

  bool WaitForColour(Window w, int screen, std::uint32_t rgb) {
    return WaitUntil([&] { return ColoursOfWindow(w, screen).count(rgb) > 0; }, 5s);
  }

  // The program's window once it shows the dial.
  Window StartAndWait(ChildProcess& program, const std::string& className) {
    Window w = WaitForWindow(x(), className, 5s);
    EXPECT_NE(w, 0u) << program.Describe() << "\n" << program.Stderr();
    if (w == 0) return 0;
    EXPECT_TRUE(WaitForColour(w, 0, kRed)) << program.Stderr();
    return w;
  }

  // How many times the picture of `w` changed while it was looked at for
  // `ms` milliseconds (each frame moves the second hand and the gears).
  int PictureChanges(Window w, int ms) {
    int changes = 0;
    Screenshot last = Capture(x(), w);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      SleepMs(20);
      Screenshot now = Capture(x(), w);
      if (now.Differences(last) > 0) ++changes;
      last = std::move(now);
    }
    return changes;
  }

  // The CPU `program` uses over 1.5 s, then over 1.5 s after `hide` (and
  // 200 ms to let it take effect); `show` undoes it after.
  struct CpuNsShownHidden {
    long long shown, hidden;
    // Drawing fifteen frames costs many times what waking for fifteen ticks does.
    bool DrewNoneHidden() const { return hidden * 4 < shown; }
    std::string Text() const {
      return "shown: " + std::to_string(shown) + " ns, hidden: " + std::to_string(hidden) + " ns";
    }
  };
  CpuNsShownHidden CpuWhileHidden(ChildProcess& program, const std::function<void()>& hide,
                                  const std::function<void()>& show) {
    long long before = CpuNs(program.pid());
    SleepMs(1500);
    const long long shown = CpuNs(program.pid()) - before;
    hide();
    XSync(x(), False);
    SleepMs(200);
    before = CpuNs(program.pid());
    SleepMs(1500);
    const long long hidden = CpuNs(program.pid()) - before;
    show();
    XSync(x(), False);
    return {shown, hidden};
  }
  // The same with `target` hidden `how`, then shown again (uncovered, for a
  // cover).
  CpuNsShownHidden CpuWhileHidden(ChildProcess& program, Hiding how, Window parent, Window target) {
    Window cover = 0;
    auto hide = [&] {
      if (how != Hiding::kCovered) {
        XUnmapWindow(x(), how == Hiding::kParentUnmapped ? parent : target);
        return;
      }
      Window child;
      int rx = 0, ry = 0;
      XTranslateCoordinates(x(), target, DefaultRootWindow(x()), 0, 0, &rx, &ry, &child);
      XSetWindowAttributes attrs{};
      attrs.override_redirect = True;
      attrs.background_pixel = WhitePixel(x(), 0);
      FoundWindow f = Describe(x(), target);
      cover = XCreateWindow(x(), DefaultRootWindow(x()), rx - 5, ry - 5,
                            static_cast<unsigned>(f.width + 10),
                            static_cast<unsigned>(f.height + 10), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
      XMapRaised(x(), cover);
    };
    auto show = [&] {
      if (cover)
        XDestroyWindow(x(), cover);
      else
        XMapWindow(x(), how == Hiding::kParentUnmapped ? parent : target);
    };
    return CpuWhileHidden(program, hide, show);
  }
};

// ---- a preview whose host cannot be seen ----------------------------------------------

TEST_F(OddDisplayTest, PreviewDrawsNoFramesWhileItsHostCannotBeSeen) {
  for (const auto& hiding : kHidings) {
    SCOPED_TRACE(std::string("the host ") + hiding.name);
    Window outer = MakeWindow(DefaultRootWindow(x()), 0, 10, 10, 820, 620);
    Window host = MakeWindow(outer, 0, 10, 10, 800, 600);
    ChildProcess saver = Start("kelvane_saver", {"/p", std::to_string(host)});
    Window preview = WaitForPreview(host);
    ASSERT_NE(preview, 0u) << saver.Describe() << "\n" << saver.Stderr();
    ASSERT_TRUE(WaitForColour(preview, 0, kRed));
    auto cpu = CpuWhileHidden(saver, hiding.how, outer, host);
    EXPECT_TRUE(cpu.DrewNoneHidden()) << cpu.Text();
    EXPECT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
    EXPECT_TRUE(WaitForColour(preview, 0, kRed));
    EXPECT_GT(PictureChanges(preview, 600), 0) << "no frames once shown again";
    XDestroyWindow(x(), outer);
    XSync(x(), False);
    EXPECT_TRUE(saver.Wait(3s));
  }
}

TEST_F(OddDisplayTest, KelvaneDrawsNoFramesWhileCoveredWholeAndDrawsAgainUncovered) {
  ChildProcess kelvane = Start("kelvane", {});
  Window w = StartAndWait(kelvane, "kelvane");
  ASSERT_NE(w, 0u);
  // Its ticks still come (and count), but nothing is drawn for them.
  auto cpu = CpuWhileHidden(kelvane, Hiding::kCovered, w, w);
  EXPECT_TRUE(cpu.DrewNoneHidden()) << cpu.Text();
  EXPECT_TRUE(WaitForColour(w, 0, kRed)) << "not drawn again once uncovered";
  EXPECT_GT(PictureChanges(w, 600), 0) << "no frames once shown again";
  EXPECT_FALSE(kelvane.Exited()) << kelvane.Describe() << "\n" << kelvane.Stderr();
}

// ---- the monitor asleep ----------------------------------------------------------------

// Xorg with its dummy video driver: a server whose monitor could be put to
// sleep. Root only; skipped where it cannot start or its driver offers no power
// management (DPMS). Debian 12's dummy driver (0.4.0) offers none, and neither
// do Xvfb, Xephyr, Xnest, Xvnc, Xwayland or Xorg's spiceqxl driver: it takes a
// driver for a real display device (modesetting on a DRM device).
class MonitorPowerTest : public OddDisplayTest {
 protected:
  XvfbOptions ServerOptions() const override {
    XvfbOptions o = ScreenOf(800, 600, 24);
    o.xorgDummy = true;
    return o;
  }
  void SetUp() override {
    OddDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    int eventBase = 0, errorBase = 0;
    if (!DPMSQueryExtension(x(), &eventBase, &errorBase) || !DPMSCapable(x()))
      GTEST_SKIP() << "Xorg's dummy video driver offers no power management (no DPMS "
                      "extension): the saver's handling of a sleeping monitor goes untested";
  }
  void Xset(const std::vector<std::string>& args) {
    SpawnOptions options;
    options.display = server().display();
    ChildProcess tool = ChildProcess::Spawn("/usr/bin/xset", args, options);
    ASSERT_TRUE(tool.Wait(5s)) << "xset did not finish";
    EXPECT_EQ(tool.exitCode(), 0) << tool.Stderr();
  }
};

TEST_F(MonitorPowerTest, TheSaverDrawsNoFramesWhileTheMonitorSleepsAndDrawsAgainOnceItIsOn) {
  ChildProcess saver = Start("kelvane_saver", {"/s"});
  Window w = StartAndWait(saver, kSaverClass);
  ASSERT_NE(w, 0u);
  for (const char* level : {"standby", "suspend", "off"}) {
    SCOPED_TRACE(level);
    auto cpu = CpuWhileHidden(
        saver, [&] { Xset({"dpms", "force", level}); }, [&] { Xset({"dpms", "force", "on"}); });
    EXPECT_TRUE(cpu.DrewNoneHidden()) << cpu.Text();
    // Frames again from the first tick after.
    EXPECT_GT(PictureChanges(w, 600), 0) << "no frames once the monitor is on";
  }
  EXPECT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
}

// The same handling on Xvfb, with the server's two answers about the monitor
// given by a preloaded stand-in (no server that runs here has power
// management): what it shows is the saver's side, that it asks every tick and
// draws nothing while the answer is not "on".
TEST_F(OddDisplayTest, TheSaverDrawsNoFramesWhileTheMonitorIsReportedAsleep) {
  const std::string levelFile =
      ::testing::TempDir() + "kelvane-dpms-" + std::to_string(getpid()) + ".level";
  auto setLevel = [&](const char* level) { std::ofstream(levelFile, std::ios::trunc) << level; };
  setLevel("on");
  const char* asan = std::getenv("ASAN_OPTIONS");
  SpawnOptions options;
  options.env = {{"LD_PRELOAD", BuiltProgram("kelvane_dpms_stand_in.so")},
                 {"KELVANE_DPMS_LEVEL", levelFile},
                 {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
  ChildProcess saver = Start("kelvane_saver", {"/s"}, options);
  Window w = StartAndWait(saver, kSaverClass);
  ASSERT_NE(w, 0u);
  for (const char* level : {"standby", "suspend", "off"}) {
    SCOPED_TRACE(level);
    auto cpu = CpuWhileHidden(saver, [&] { setLevel(level); }, [&] { setLevel("on"); });
    EXPECT_TRUE(cpu.DrewNoneHidden()) << cpu.Text();
    EXPECT_GT(PictureChanges(w, 600), 0) << "no frames once the monitor is on";
  }
  EXPECT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
  std::remove(levelFile.c_str());
}

// ---- a host on another screen ---------------------------------------------------------

class TwoScreensTest : public OddDisplayTest {
 protected:
  // Screen 1 of another depth than screen 0, which DISPLAY names.
  XvfbOptions ServerOptions() const override {
    return ScreenOf(800, 600, 24, {"-screen", "1", "640x480x16"});
  }
};

TEST_F(TwoScreensTest, PreviewRunsInAHostOnTheSecondScreen) {
  ASSERT_EQ(ScreenCount(x()), 2);
  Window host = MakeWindow(RootWindow(x(), 1), 1, 20, 20, 200, 150);
  ChildProcess saver = Start("kelvane_saver", {"/p", std::to_string(host)});
  Window preview = WaitForPreview(host);
  ASSERT_NE(preview, 0u) << saver.Describe() << "\n" << saver.Stderr();
  // Red and black survive 16 bits exactly.
  EXPECT_TRUE(WaitForColour(preview, 1, kRed)) << saver.Stderr();
  EXPECT_GT(ColoursOfWindow(preview, 1)[0x000000], 200 * 150 / 2);
  XDestroyWindow(x(), host);
  XSync(x(), False);
  ASSERT_TRUE(saver.Wait(3s));
  EXPECT_EQ(saver.exitCode(), 0) << saver.Stderr();
}

// ---- screens of other pixel formats ---------------------------------------------------

class PixelFormatTest : public OddDisplayTest, public ::testing::WithParamInterface<int> {
 protected:
  XvfbOptions ServerOptions() const override { return ScreenOf(800, 600, GetParam()); }
};

TEST_P(PixelFormatTest, BothProgramsShowEveryPenAtTenFramesASecond) {
  for (const Program& c : kBothPrograms) {
    SCOPED_TRACE(c.program);
    ChildProcess program = Start(c.program, c.args);
    Window w = StartAndWait(program, c.className);
    ASSERT_NE(w, 0u);
    std::map<std::uint32_t, int> colours = ColoursOfWindow(w, 0);
    if (GetParam() == 8) {
      // With a colormap every pen comes out exactly.
      for (std::uint32_t pen : kPens) EXPECT_GT(colours[pen], 0) << std::hex << pen;
    }
    EXPECT_GT(colours[0x000000], 0);
    // Ten frames a second is some twenty changes in two seconds (fewer if
    // the machine is busy); one frame a second would be two.
    EXPECT_GE(PictureChanges(w, 2000), 8);
    program.Kill();
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, PixelFormatTest, ::testing::Values(8, 16),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

class PseudoColorTest : public OddDisplayTest {
 protected:
  XvfbOptions ServerOptions() const override { return ScreenOf(800, 600, 8); }
};

// Every colour is allocated once: the server's memory stays put while
// frames go on (it grew by some 50 KiB a second when each frame allocated
// its colours again).
TEST_F(PseudoColorTest, TheServersMemoryStaysFlatWhileTheSaverRuns) {
  ChildProcess saver = Start("kelvane_saver", {"/s"});
  ASSERT_NE(StartAndWait(saver, kSaverClass), 0u);
  SleepMs(1000);
  const long before = RssKib(server().pid());
  SleepMs(5000);
  const long after = RssKib(server().pid());
  EXPECT_LT(after - before, 64) << before << " KiB, then " << after << " KiB";
  EXPECT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
}

// ---- large screens ------------------------------------------------------------------

class WideScreenTest : public OddDisplayTest {
 protected:
  XvfbOptions ServerOptions() const override { return ScreenOf(17000, 1000, 24); }
};

TEST_F(WideScreenTest, BothProgramsShowTheClockOnA17000PixelWideScreen) {
  for (const Program& c : kBothPrograms) {
    SCOPED_TRACE(c.program);
    ChildProcess program = Start(c.program, c.args);
    Window w = WaitForWindow(x(), c.className, 5s);
    ASSERT_NE(w, 0u) << program.Describe() << "\n" << program.Stderr();
    FoundWindow f = Describe(x(), w);
    // The dial is centred in the window: look at its middle.
    const int cx = f.x + f.width / 2, cy = f.y + f.height / 2;
    EXPECT_TRUE(WaitUntil(
        [&] { return ColoursOn(x(), 0, cx - 600, cy - 400, 1200, 800).count(kRed) > 0; }, 5s))
        << program.Describe() << "\n" << program.Stderr();
    program.Kill();
  }
}

class HugeScreenTest : public OddDisplayTest {
 protected:
  // 16400 x 16400 is more than 2^28 pixels: no back buffer that size.
  XvfbOptions ServerOptions() const override { return ScreenOf(16400, 16400, 8); }
};

TEST_F(HugeScreenTest, WithoutABackBufferEitherProgramSaysSoAndExitsWithOne) {
  for (const Program& c : kBothPrograms) {
    SCOPED_TRACE(c.program);
    ChildProcess child = Start(c.program, c.args);
    ASSERT_TRUE(child.Wait(5s)) << "still running";
    EXPECT_EQ(child.exitCode(), 1) << child.Describe();
    EXPECT_EQ(child.Stderr(),
              std::string(c.program) + ": cannot make a back buffer of 16400 x 16400 pixels\n");
  }
}

TEST_F(OddDisplayTest, WithoutItsWindowEitherProgramSaysSoAndExitsWithOne) {
  // Every window the programs would show is refused by the X library.
  const char* asan = std::getenv("ASAN_OPTIONS");
  SpawnOptions failing;
  failing.env = {{"LD_PRELOAD", BuiltProgram("kelvane_window_refusal.so")},
                 {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {{"kelvane", {}, "kelvane: cannot create its window\n"},
               {"kelvane_saver", {"/s"}, "kelvane_saver: the full-screen window cannot be made\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ChildProcess child = Start(c.program, c.args, failing);
    ASSERT_TRUE(child.Wait(5s)) << "still running";
    EXPECT_EQ(child.exitCode(), 1) << child.Describe();
    EXPECT_EQ(child.Stderr(), c.message);
  }
}

// ---- no font for the caption --------------------------------------------------------

// A folder of the test's own in the temporary folder, for fontconfig's
// configuration and cache: it goes, with everything in it, with the test.
class FontFolder {
 public:
  explicit FontFolder(const std::string& name) {
    std::string pattern = ::testing::TempDir() + "/kelvane-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~FontFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  FontFolder(const FontFolder&) = delete;
  FontFolder& operator=(const FontFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(OddDisplayTest, WithoutAFontForTheCaptionItIsSaidOnceAndTheBoxStillShows) {
  FontFolder folder("fonts");
  ASSERT_FALSE(folder.path().empty());
  const std::string& dir = folder.path();
  struct Case {
    const char* what;
    std::string fontDirs;
    const char* says;
  } cases[] = {
      {"no font at all", "", "kelvane: fontconfig knows no font; text shows as a blank box\n"},
      {"only fonts without Japanese glyphs", "<dir>/usr/share/fonts/truetype/dejavu</dir>",
       "kelvane: the font fontconfig found has no glyphs for some characters of the text; they "
       "show as boxes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string config = dir + "/fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                          << "<fontconfig>" << c.fontDirs << "<cachedir>" << dir
                          << "/cache</cachedir></fontconfig>\n";
    SpawnOptions options;
    options.env = {{"FONTCONFIG_FILE", config}};
    ChildProcess program = Start("kelvane", {}, options);
    Window w = WaitForWindow(x(), "kelvane", 5s);
    ASSERT_NE(w, 0u) << program.Describe() << "\n" << program.Stderr();
    // The caption's white box is drawn all the same, frame after frame.
    EXPECT_TRUE(WaitForColour(w, 0, 0xFFFFFF));
    SleepMs(1000);
    EXPECT_EQ(program.Stderr(), c.says);
    program.Kill();
  }
}


// ---- standard streams closed ------------------------------------------------------------

// Where descriptor `fd` of process `pid` leads.
std::string DescriptorTarget(pid_t pid, int fd) {
  char target[256] = {};
  std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

// Started with descriptor 2 (or 0, 1 and 2) closed and only fonts without the
// caption's glyphs, so the programs have a warning to write: it must go to
// nowhere rather than into the X connection (which would be descriptor 2 and
// take it as requests, leaving the saver black with both grabs held).
TEST_F(OddDisplayTest, WithItsStandardStreamsClosedEitherProgramRunsAndTheSaverEndsOnAKey) {
  FontFolder folder("closed");
  ASSERT_FALSE(folder.path().empty());
  const std::string& dir = folder.path();
  const std::string config = dir + "/fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                        << "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>"
                        << dir << "/cache</cachedir></fontconfig>\n";
  SpawnOptions options;
  options.display = server().display();
  options.env = {{"FONTCONFIG_FILE", config}};
  for (const char* closing : {"2>&-", "<&- >&- 2>&-"})
  for (const Program& c : kBothPrograms) {
    SCOPED_TRACE(std::string(c.program) + " " + closing);
    std::vector<std::string> args = {"-c", std::string("exec \"$0\" \"$@\" ") + closing,
                                     BuiltProgram(c.program)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess program = ChildProcess::Spawn("/bin/sh", args, options);
    ASSERT_TRUE(program.started()) << program.error();
    Window w = StartAndWait(program, c.className);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(DescriptorTarget(program.pid(), 2), "/dev/null");
    EXPECT_GT(PictureChanges(w, 600), 0) << "no frames";
    if (std::string(c.program) == "kelvane_saver") {
      ChildProcess key = ChildProcess::Spawn("/usr/bin/xdotool", {"key", "a"}, options);
      ASSERT_TRUE(key.Wait(5s));
      ASSERT_TRUE(program.Wait(3s)) << "a key does not end the saver";
      EXPECT_EQ(program.exitCode(), 0) << program.Describe();
    }
    program.Kill();
  }
}

}  // namespace
}  // namespace kelvane::test
