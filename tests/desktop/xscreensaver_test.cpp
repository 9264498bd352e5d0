// kelvane_saver under Debian's xscreensaver, for real: the daemon runs as an
// unprivileged user (it refuses to run savers as root) with a ~/.xscreensaver
// made as the README says, with the saver installed on the PATH; activating
// it shows our picture in xscreensaver's window with our process running,
// deactivating it ends our process. The settings dialog's small preview
// shows our picture too.
//
// xscreensaver runs a saver from its own folder before the PATH: with the
// kelvane package installed, the build's copy is bound over the installed
// one in a private mount namespace (as root; otherwise the tests say why
// they cannot run).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene/variant.h"
#include "tests/desktop/desktop_support.h"
#include "tests/desktop/saver_host.h"
#include "tests/support/frame_match.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A ~/.xscreensaver's settings that keep the test quick and the screen
// plain: no lock, no splash, no fading, no grabbed desktop images.
constexpr char kQuietSettings[] =
    "timeout:\t1:00:00\n"
    "cycle:\t\t1:00:00\n"
    "lock:\t\tFalse\n"
    "splash:\t\tFalse\n"
    "fade:\t\tFalse\n"
    "unfade:\t\tFalse\n"
    "grabDesktopImages:\tFalse\n"
    "dpmsEnabled:\tFalse\n";

std::string ReadmeXscreensaverBlock(std::size_t index) {
  std::vector<std::string> blocks = CodeBlocksInSection(
      ReadFile(fs::path(KELVANE_SOURCE_DIR) / "README.md"), "## Using the saver with xscreensaver");
  return index < blocks.size() ? blocks[index] : "";
}

class XscreensaverTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    daemon_ = FindTool("xscreensaver");
    command_ = FindTool("xscreensaver-command");
    ASSERT_FALSE(daemon_.empty() || command_.empty())
        << "xscreensaver is not installed (scripts/install-deps installs it)";

    user_ = PickHostUser();
    if (!user_.unavailable.empty()) GTEST_SKIP() << user_.unavailable;
    if (std::string why = InstalledSaverInTheWay({kInstalledHackSaver}); !why.empty())
      GTEST_SKIP() << why;

    // A scratch home, and the saver installed in a folder on the daemon's
    // PATH, both reachable by the user.
    ASSERT_FALSE(scratch_.path().empty()) << "no scratch folder in /tmp";
    home_ = scratch_.path() / "home";
    bin_ = scratch_.path() / "bin";
    saver_ = bin_ / "kelvane_saver";
    fs::create_directories(home_);
    fs::create_directories(bin_);
    fs::copy_file(BuiltProgram("kelvane_saver"), saver_);
    for (const auto& p : {scratch_.path(), home_, bin_, saver_})
      ASSERT_EQ(chown(p.c_str(), user_.uid, user_.gid), 0) << p;
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  }

  void WriteSettings(const std::string& text) {
    fs::path file = home_ / ".xscreensaver";
    std::ofstream(file) << text;
    ASSERT_EQ(chown(file.c_str(), user_.uid, user_.gid), 0);
  }

  void TearDown() override {
    // The daemon's process group holds its helpers and the savers they run.
    if (xscreensaver_.started() && !xscreensaver_.Exited()) {
      kill(-xscreensaver_.pid(), SIGTERM);
      if (!xscreensaver_.Wait(3s)) kill(-xscreensaver_.pid(), SIGKILL);
      xscreensaver_.Wait(2s);
    }
    if (!saver_.empty()) {
      for (const auto& [pid, argv] : LiveProcessesOf(saver_.string())) kill(pid, SIGKILL);
    }
    XvfbTest::TearDown();
  }

  // Runs `program` as the daemon's user, with the scratch home.
  // `wrap` goes before the switch of user (it runs as root).
  ChildProcess Spawn(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& wrap = {}) {
    SpawnOptions options;
    options.display = server().display();
    options.env = {{"HOME", home_.string()}, {"USER", user_.name}, {"LOGNAME", user_.name},
                   {"PATH", bin_.string() + ":/usr/bin:/bin"}, {"TZ", "UTC"}};
    options.unset = {"XSCREENSAVER_WINDOW", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                     "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME"};
    return user_.Spawn(program, args, options, wrap);
  }

  // What goes before the switch of user for the programs that run savers:
  // the build's saver in place of an installed one, and `binds` (as root;
  // nothing is needed otherwise, InstalledSaverInTheWay having said so).
  std::vector<std::string> HostWrap(std::vector<std::pair<std::string, std::string>> binds = {}) {
    if (geteuid() != 0) return {};
    binds.push_back({saver_.string(), kInstalledHackSaver});
    return WithMounted(binds);
  }

  ToolRun Command(const std::string& verb) {
    ChildProcess c = Spawn(command_, {verb});
    return ResultOf(c, 10s);
  }

  std::string Log() { return xscreensaver_.Stdout() + xscreensaver_.Stderr(); }

  void ExpectActivationRunsOurSaver();

  ScratchDir scratch_{"/tmp"};
  std::string daemon_, command_;
  HostUser user_;
  fs::path home_, bin_, saver_;
  ChildProcess xscreensaver_;
};

// Starts the daemon, activates it, and checks that it runs our saver in its
// window, showing our picture, and that deactivating ends our process.
void XscreensaverTest::ExpectActivationRunsOurSaver() {
  xscreensaver_ = Spawn(daemon_, {"--no-splash", "--verbose"}, HostWrap());
  ASSERT_TRUE(xscreensaver_.started()) << xscreensaver_.error();
  ToolRun version;
  bool up = WaitUntil(
      [&] {
        version = Command("-version");
        return (version.finished && version.exitCode == 0) || xscreensaver_.Exited();
      },
      10s);
  ASSERT_TRUE(up && !xscreensaver_.Exited())
      << "the daemon did not come up: " << version.Describe() << "\n" << Log();

  ToolRun activate = Command("-activate");
  ASSERT_TRUE(activate.finished && activate.exitCode == 0) << activate.Describe() << "\n" << Log();

  // Our process, with no arguments, and its window inside the one
  // xscreensaver named in its environment.
  std::vector<std::pair<pid_t, std::vector<std::string>>> savers;
  ASSERT_TRUE(WaitForStartedProcessesOf(saver_.string(), 10s, &savers))
      << "xscreensaver did not start the build's kelvane_saver; other savers running: "
      << OtherSaversRunning(saver_.string()) << "\n" << Log();
  ASSERT_EQ(savers.size(), 1u);
  EXPECT_EQ(savers[0].second.size(), 1u) << ::testing::PrintToString(savers[0].second);
  EXPECT_EQ(WhyNotInHostWindow(x(), savers[0].first), "") << Log();

  std::string seen = WaitForOurPicture(x(), "xscreensaver-failure.ppm", 10s);
  EXPECT_EQ(seen, "") << "our picture is not on the screen\n" << Log();
  EXPECT_FALSE(LiveProcessesOf(saver_.string()).empty()) << "our process ended while shown";

  // Deactivating ends our process (asked again in case the first request
  // came while xscreensaver was still settling).
  bool ended = WaitUntil(
      [&] {
        Command("-deactivate");
        return WaitUntil([&] { return LiveProcessesOf(saver_.string()).empty(); }, 2s);
      },
      10s);
  EXPECT_TRUE(ended) << "kelvane_saver still runs after -deactivate\n" << Log();
  EXPECT_FALSE(xscreensaver_.Exited()) << "the daemon ended: " << xscreensaver_.Describe() << "\n"
                                       << Log();
}

TEST_F(XscreensaverTest, TheReadmesNewSettingsFileRunsOurSaver) {
  std::string lines = ReadmeXscreensaverBlock(0);
  ASSERT_NE(lines.find("programs:"), std::string::npos) << "no settings block in the README";
  WriteSettings(kQuietSettings + lines);
  ExpectActivationRunsOurSaver();
}

TEST_F(XscreensaverTest, TheReadmesLineAddedToAnExistingSettingsFileRunsOurSaver) {
  // A file as xscreensaver-settings writes it: random mode, a saver chosen
  // before, `programs:` alone on its line and one saver on each line below.
  const std::string existing =
      "mode:\t\trandom\n"
      "selected:\t2\n"
      "programs:\t\t\t\t\t\t\t\t      \\\n"
      "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
      "  GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
      "\t\t\t\tqix --root\t\t\t\t\t    \\n\\\n"
      "\t\t\t\tattraction --root\n";
  std::string added = ReadmeXscreensaverBlock(1);
  ASSERT_NE(added.find("kelvane_saver"), std::string::npos) << "no line to add in the README";
  // The README's steps: the line right below `programs:`, then mode one and
  // the first saver selected.
  std::string edited;
  std::stringstream in(existing);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("mode:", 0) == 0) line = "mode:\t\tone";
    if (line.rfind("selected:", 0) == 0) line = "selected:\t0";
    edited += line + "\n";
    if (line.rfind("programs:", 0) == 0) edited += added;
  }
  WriteSettings(kQuietSettings + edited);
  ExpectActivationRunsOurSaver();
}

// xscreensaver-settings reads a saver's description from its fixed
// configuration folder and warned "switch does not begin with hyphen", three
// times, about the command "p $((XSCREENSAVER_WINDOW))" that ours held. Here
// our description stands in that folder, and the README's settings file
// lists kelvane.
TEST_F(XscreensaverTest, SettingsDialogReadsOurDescriptionWithoutAWarning) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root for the private mount namespace that puts our description in "
                    "/usr/share/xscreensaver/config";
  std::string settingsTool = FindTool("xscreensaver-settings");
  ASSERT_FALSE(settingsTool.empty()) << "xscreensaver is not installed";
  fs::path config = scratch_.path() / "config";
  fs::create_directories(config);
  fs::copy_file(fs::path(KELVANE_SOURCE_DIR) / "data/kelvane_saver.xml",
                config / "kelvane_saver.xml");
  fs::permissions(config, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  WriteSettings(kQuietSettings + ReadmeXscreensaverBlock(0));

  ChildProcess settings =
      Spawn(settingsTool, {}, HostWrap({{config.string(), "/usr/share/xscreensaver/config"}}));
  ASSERT_TRUE(settings.started()) << settings.error();
  // It reads the descriptions of the listed savers while it fills its window.
  Window dialog = WaitForWindow(x(), "Xscreensaver-settings", 15s);
  ASSERT_NE(dialog, 0u) << settings.Describe() << "\n" << settings.Stderr();
  SleepMs(1000);
  EXPECT_FALSE(settings.Exited()) << settings.Describe() << "\n" << settings.Stderr();
  settings.Kill();
  std::stringstream said(settings.Stderr());
  for (std::string line; std::getline(said, line);)
    EXPECT_EQ(line.find("kelvane_saver.xml"), std::string::npos) << line;
}

// A window below `from` (at any depth) whose WM_NAME is `name`, or 0. The
// dialog makes and destroys windows meanwhile: one gone under the walk is
// passed over.
Window WindowNamed(Display* dpy, Window from, const std::string& name) {
  XErrorTrap trap(dpy);
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, from, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    if (StringProperty(dpy, children[i], "WM_NAME") == name) found = children[i];
    if (!found) found = WindowNamed(dpy, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

// The settings dialog runs the saver chosen in its list inside its small
// preview, with --window-id and the preview's id in hexadecimal (and
// XSCREENSAVER_WINDOW set to the same): our clock shows there, from one
// process that keeps running.
TEST_F(XscreensaverTest, SettingsDialogsSmallPreviewShowsOurClock) {
  std::string settingsTool = FindTool("xscreensaver-settings");
  ASSERT_FALSE(settingsTool.empty()) << "xscreensaver is not installed";
  WriteSettings(kQuietSettings + ReadmeXscreensaverBlock(0));
  ChildProcess settings = Spawn(settingsTool, {}, HostWrap());
  ASSERT_TRUE(settings.started()) << settings.error();

  Window preview = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        preview = WindowNamed(x(), DefaultRootWindow(x()), "XScreenSaver Settings Preview");
        return preview != 0 || settings.Exited();
      },
      15s) && preview != 0)
      << "no preview in the settings dialog: " << settings.Describe() << "\n" << settings.Stderr();

  std::vector<std::pair<pid_t, std::vector<std::string>>> savers;
  ASSERT_TRUE(WaitForStartedProcessesOf(saver_.string(), 10s, &savers))
      << "the dialog did not start the build's kelvane_saver; other savers running: "
      << OtherSaversRunning(saver_.string()) << "\n" << settings.Stderr();
  ASSERT_EQ(savers.size(), 1u);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lX", preview);
  EXPECT_EQ(savers[0].second, (std::vector<std::string>{"kelvane_saver", "--window-id", hex}));
  Window ours = WaitForWindow(x(), kSaverClass, 10s);
  ASSERT_NE(ours, 0u) << settings.Stderr();
  EXPECT_EQ(ParentWindow(x(), ours), preview);

  // The dial's red, the gears' teal and olive, the caption's white box, in
  // the preview's own pixels.
  Screenshot shot;
  bool shown = WaitUntil(
      [&] {
        shot = Capture(x(), preview);
        return shot.CountColour(0xFF0000) > 100 && shot.CountColour(0x008080) > 50 &&
               shot.CountColour(0x808000) > 50 && shot.CountColour(0xFFFFFF) > 20;
      },
      10s);
  if (!shown) shot.WritePpm(std::string(KELVANE_BINARY_DIR) + "/xscreensaver-preview-failure.ppm");
  EXPECT_TRUE(shown) << "red " << shot.CountColour(0xFF0000) << ", teal "
                     << shot.CountColour(0x008080) << ", olive " << shot.CountColour(0x808000)
                     << ", white " << shot.CountColour(0xFFFFFF)
                     << " (xscreensaver-preview-failure.ppm)\n" << settings.Stderr();
  // Started once, and still the same process a while later.
  SleepMs(1000);
  EXPECT_EQ(LiveProcessesOf(saver_.string()), savers);
  EXPECT_EQ(settings.Stderr().find("kelvane_saver:"), std::string::npos) << settings.Stderr();
  settings.Kill();
}

// A 1280 x 800 primary monitor beside a larger 1920 x 1200 one: xscreensaver
// runs one saver on each, in a window of that monitor's size, and each
// window is painted whole, every pixel a frame's.
class XscreensaverOnABiggerMonitorTest : public XscreensaverTest {
 protected:
  XvfbOptions ServerOptions() const override {
    XvfbOptions options;
    options.width = 1280 + 1920;
    options.height = 1200;
    return options;
  }
};

TEST_F(XscreensaverOnABiggerMonitorTest, EachMonitorsSaverPaintsItsWholeWindow) {
  SetMonitor(x(), "KELVANE-LAPTOP", 0, 0, 1280, 800, true, true);
  SetMonitor(x(), "KELVANE-BIG", 1280, 0, 1920, 1200, false);
  WriteSettings(kQuietSettings + ReadmeXscreensaverBlock(0));
  xscreensaver_ = Spawn(daemon_, {"--no-splash", "--verbose"}, HostWrap());
  ASSERT_TRUE(xscreensaver_.started()) << xscreensaver_.error();
  ToolRun activate;
  ASSERT_TRUE(WaitUntil(
      [&] {
        activate = Command("-activate");
        return (activate.finished && activate.exitCode == 0) || xscreensaver_.Exited();
      },
      10s) && !xscreensaver_.Exited())
      << activate.Describe() << "\n" << Log();

  std::vector<std::pair<pid_t, std::vector<std::string>>> savers;
  ASSERT_TRUE(WaitUntil([&] { return (savers = LiveProcessesOf(saver_.string())).size() == 2; },
                        10s))
      << savers.size() << " savers of the build run; other savers running: "
      << OtherSaversRunning(saver_.string()) << "\n" << Log();
  std::vector<std::pair<int, int>> sizes;
  for (const auto& [pid, argv] : savers) {
    EXPECT_EQ(WhyNotInHostWindow(x(), pid), "") << Log();
    Window host = std::strtoul(EnvironmentOf(pid, "XSCREENSAVER_WINDOW").c_str(), nullptr, 0);
    FoundWindow f = Describe(x(), host);
    sizes.push_back({f.width, f.height});
    SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height) + " at " +
                 std::to_string(f.x) + "," + std::to_string(f.y));
    EXPECT_TRUE(ShowsAWholeFrame(x(), host, kSaverVariant,
                                 "xscreensaver-monitor-" + std::to_string(f.x) + ".ppm", 1280, 800))
        << Log();
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{1280, 800}, {1920, 1200}}));
}

}  // namespace
}  // namespace kelvane::test
