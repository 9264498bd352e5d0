// kelvane_saver under MATE's screen saver (Debian's mate-screensaver), for
// real: the build installed under a scratch prefix, the daemon on a D-Bus
// session bus of its own as an unprivileged user, kelvane chosen through the
// daemon's gsettings keys (kept by dconf in a scratch configuration folder);
// `mate-screensaver-command --activate` shows our picture inside the daemon's
// window, `--deactivate` ends our process.
//
// mate-screensaver runs a theme only from its own folders and xscreensaver's
// hack folder (/usr/libexec/xscreensaver on Debian), whatever the prefix, and
// from the PATH: so the daemon runs in a private mount namespace where the
// installation's hack folder stands in for that one, and its saver for an
// installed /usr/bin/kelvane_saver (the kelvane package's), which needs root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/desktop/desktop_support.h"
#include "tests/desktop/saver_host.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kHackFolder[] = "/usr/libexec/xscreensaver";
// The theme's id: its desktop file's id under applications/, without ".desktop".
constexpr char kTheme[] = "screensavers-kelvane_saver";

class MateScreensaverTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    for (const char* tool : {"mate-screensaver", "mate-screensaver-command", "gsettings",
                             "dbus-daemon", "unshare"})
      ASSERT_FALSE(FindTool(tool).empty())
          << tool << " is not installed (scripts/install-deps installs it)";
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root for the private mount namespace that puts the saver in "
                   << kHackFolder;
    user_ = PickHostUser();
    if (!user_.unavailable.empty()) GTEST_SKIP() << user_.unavailable;

    // The build installed under a prefix, and the folders the user's session
    // keeps its state in.
    ASSERT_FALSE(scratch_.path().empty()) << "no scratch folder in /tmp";
    prefix_ = scratch_.path() / "prefix";
    ToolRun install =
        RunTool("cmake", {"--install", KELVANE_BINARY_DIR, "--prefix", prefix_.string()}, {}, 120s);
    ASSERT_TRUE(install.finished && install.exitCode == 0) << install.Describe();
    ASSERT_TRUE(fs::exists(prefix_ / "share/applications/screensavers/kelvane_saver.desktop"));
    for (const char* dir : {"home", "config", "runtime"}) fs::create_directories(scratch_.path() / dir);
    for (const auto& entry : fs::recursive_directory_iterator(scratch_.path()))
      ASSERT_EQ(lchown(entry.path().c_str(), user_.uid, user_.gid), 0) << entry.path();
    ASSERT_EQ(chown(scratch_.path().c_str(), user_.uid, user_.gid), 0);
    fs::permissions(scratch_.path() / "runtime", fs::perms::owner_all);
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);

    // The session bus.
    bus_ = "unix:path=" + (scratch_.path() / "runtime/bus").string();
    busDaemon_ = Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + bus_});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(scratch_.path() / "runtime/bus"); }, 10s))
        << "no session bus: " << busDaemon_.Describe() << "\n" << busDaemon_.Stderr();
  }

  void TearDown() override {
    for (ChildProcess* p : {&daemon_, &busDaemon_}) {
      if (p->started() && !p->Exited()) {
        kill(-p->pid(), SIGTERM);
        if (!p->Wait(3s)) kill(-p->pid(), SIGKILL);
        p->Wait(2s);
      }
    }
    if (!prefix_.empty())
      for (const auto& [pid, argv] : LiveProcessesOf(Saver())) kill(pid, SIGKILL);
    XvfbTest::TearDown();
  }

  // The installation's saver, which the daemon finds in the hack folder.
  std::string Saver() const { return (prefix_ / "libexec/xscreensaver/kelvane_saver").string(); }

  // Runs `command` as the user, in the scratch session; `wrap` goes before
  // the switch of user (it runs as root).
  ChildProcess Spawn(const std::vector<std::string>& command,
                     const std::vector<std::string>& wrap = {}) {
    SpawnOptions options;
    options.display = server().display();
    const fs::path& s = scratch_.path();
    options.env = {{"HOME", (s / "home").string()},
                   {"USER", user_.name},
                   {"LOGNAME", user_.name},
                   {"XDG_CONFIG_HOME", (s / "config").string()},
                   {"XDG_RUNTIME_DIR", (s / "runtime").string()},
                   {"XDG_DATA_DIRS", (prefix_ / "share").string() + ":/usr/share"},
                   {"XDG_CURRENT_DESKTOP", "MATE"},
                   {"DBUS_SESSION_BUS_ADDRESS", bus_},
                   {"PATH", "/usr/bin:/bin"}};
    options.unset = {"XSCREENSAVER_WINDOW", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                     "GSETTINGS_BACKEND", "XDG_CONFIG_DIRS"};
    return user_.Spawn(FindTool(command[0]), {command.begin() + 1, command.end()}, options, wrap);
  }

  ToolRun Run(const std::vector<std::string>& command) {
    ChildProcess c = Spawn(command);
    return ResultOf(c, 20s);
  }

  std::string Log() { return daemon_.Stdout() + daemon_.Stderr(); }

  ScratchDir scratch_{"/tmp"};
  HostUser user_;
  fs::path prefix_;
  std::string bus_;
  ChildProcess busDaemon_, daemon_;
};

TEST_F(MateScreensaverTest, ChosenThroughItsKeysActivatingShowsOurPictureAndDeactivatingEndsIt) {
  // kelvane as the one theme, as the preferences dialog sets it; no lock.
  for (const std::vector<std::string>& set :
       {std::vector<std::string>{"gsettings", "set", "org.mate.screensaver", "mode", "single"},
        {"gsettings", "set", "org.mate.screensaver", "themes", std::string("['") + kTheme + "']"},
        {"gsettings", "set", "org.mate.screensaver", "lock-enabled", "false"}}) {
    ToolRun run = Run(set);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Describe();
  }
  // The keys are kept for the next process (the daemon).
  ToolRun themes = Run({"gsettings", "get", "org.mate.screensaver", "themes"});
  ASSERT_EQ(themes.out, std::string("['") + kTheme + "']\n") << themes.Describe();

  // The daemon, with the installation's hack folder in place of the system's.
  daemon_ = Spawn({"mate-screensaver", "--no-daemon", "--debug"},
                  WithMounted({{(prefix_ / "libexec/xscreensaver").string(), kHackFolder},
                               {Saver(), kInstalledSaver}}));
  ASSERT_TRUE(daemon_.started()) << daemon_.error();
  ToolRun query;
  bool up = WaitUntil(
      [&] {
        query = Run({"mate-screensaver-command", "--query"});
        return (query.finished && query.exitCode == 0) || daemon_.Exited();
      },
      20s);
  ASSERT_TRUE(up && !daemon_.Exited()) << "the daemon did not come up: " << query.Describe()
                                       << "\n" << daemon_.Describe() << "\n" << Log();

  ToolRun activate = Run({"mate-screensaver-command", "--activate"});
  ASSERT_TRUE(activate.finished && activate.exitCode == 0) << activate.Describe() << "\n" << Log();

  // Our process, run as the desktop entry says (no arguments), and its window
  // inside the one the daemon named in its environment.
  std::vector<std::pair<pid_t, std::vector<std::string>>> savers;
  ASSERT_TRUE(WaitForStartedProcessesOf(Saver(), 15s, &savers))
      << "mate-screensaver did not start the build's kelvane_saver; other savers running: "
      << OtherSaversRunning(Saver()) << "\n" << Log();
  ASSERT_EQ(savers.size(), 1u);
  EXPECT_EQ(savers[0].second, std::vector<std::string>{"kelvane_saver"});
  EXPECT_EQ(WhyNotInHostWindow(x(), savers[0].first), "") << Log();

  std::string seen = WaitForOurPicture(x(), "mate-screensaver-failure.ppm", 10s);
  EXPECT_EQ(seen, "") << "our picture is not on the screen\n" << Log();
  EXPECT_FALSE(LiveProcessesOf(Saver()).empty()) << "our process ended while shown";

  bool ended = WaitUntil(
      [&] {
        Run({"mate-screensaver-command", "--deactivate"});
        return WaitUntil([&] { return LiveProcessesOf(Saver()).empty(); }, 2s);
      },
      10s);
  EXPECT_TRUE(ended) << "kelvane_saver still runs after --deactivate\n" << Log();
  EXPECT_FALSE(daemon_.Exited()) << "the daemon ended: " << daemon_.Describe() << "\n" << Log();
}

}  // namespace
}  // namespace kelvane::test
