// kelvane_saver under Debian's xscreensaver, for real: the daemon runs as an
// unprivileged user (it refuses to run savers as root) with a ~/.xscreensaver
// made as the README says, with the saver installed on the PATH; activating
// it shows our picture in xscreensaver's window with our process running,
// deactivating it ends our process.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/desktop_support.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> NulSeparated(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

constexpr char kSaverClass[] = "WindowsScreenSaverClass";

// The live processes (zombies excluded) running the program file `program`,
// with their arguments.
std::vector<std::pair<pid_t, std::vector<std::string>>> LiveProcessesOf(const std::string& program) {
  std::vector<std::pair<pid_t, std::vector<std::string>>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code noExe;
    if (fs::read_symlink(entry.path() / "exe", noExe) != program) continue;
    std::string stat = ReadFile(entry.path() / "stat");
    std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') continue;
    found.push_back({static_cast<pid_t>(std::atoi(name.c_str())),
                     NulSeparated(ReadFile(entry.path() / "cmdline"))});
  }
  return found;
}

// The value of `name` in a process's environment, or empty.
std::string EnvironmentOf(pid_t pid, const std::string& name) {
  for (const std::string& entry : NulSeparated(ReadFile("/proc/" + std::to_string(pid) + "/environ")))
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  return "";
}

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

    // The user the daemon runs as: ourselves, or nobody when we are root.
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr) GTEST_SKIP() << "running as root and there is no user 'nobody'";
      uid_ = nobody->pw_uid;
      gid_ = nobody->pw_gid;
      std::string setpriv = FindTool("setpriv");
      if (setpriv.empty()) GTEST_SKIP() << "running as root and setpriv is not installed";
      asUser_ = {setpriv, "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                 "--clear-groups", "--"};
      ToolRun probe = RunTool(setpriv, Args({"/usr/bin/id", "-u"}));
      if (!probe.finished || probe.exitCode != 0 || probe.out != std::to_string(uid_) + "\n")
        GTEST_SKIP() << "running as root and cannot switch to user nobody: " << probe.Describe();
    } else {
      uid_ = geteuid();
      gid_ = getegid();
    }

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
      ASSERT_EQ(chown(p.c_str(), uid_, gid_), 0) << p;
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  }

  void WriteSettings(const std::string& text) {
    fs::path file = home_ / ".xscreensaver";
    std::ofstream(file) << text;
    ASSERT_EQ(chown(file.c_str(), uid_, gid_), 0);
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

  std::vector<std::string> Args(std::vector<std::string> command) const {
    std::vector<std::string> all(asUser_.begin() + (asUser_.empty() ? 0 : 1), asUser_.end());
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }

  // Runs `program` as the daemon's user, with the scratch home.
  ChildProcess Spawn(const std::string& program, const std::vector<std::string>& args) {
    SpawnOptions options;
    options.display = server().display();
    const passwd* pw = getpwuid(uid_);
    std::string user = pw ? pw->pw_name : std::to_string(uid_);
    options.env = {{"HOME", home_.string()}, {"USER", user}, {"LOGNAME", user},
                   {"PATH", bin_.string() + ":/usr/bin:/bin"}};
    options.unset = {"XSCREENSAVER_WINDOW", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR",
                     "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME"};
    if (asUser_.empty()) return ChildProcess::Spawn(program, args, options);
    std::vector<std::string> all = Args({program});
    all.insert(all.end(), args.begin(), args.end());
    return ChildProcess::Spawn(asUser_.front(), all, options);
  }

  ToolRun Command(const std::string& verb) {
    ChildProcess c = Spawn(command_, {verb});
    ToolRun run;
    run.finished = c.started() && c.Wait(10s);
    run.exitCode = c.exitCode();
    run.out = c.Stdout();
    run.err = c.Stderr() + c.error();
    return run;
  }

  std::string Log() { return xscreensaver_.Stdout() + xscreensaver_.Stderr(); }

  void ExpectActivationRunsOurSaver();

  ScratchDir scratch_{"/tmp"};
  std::string daemon_, command_;
  std::vector<std::string> asUser_;  // setpriv and its switches, when we are root
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  fs::path home_, bin_, saver_;
  ChildProcess xscreensaver_;
};

// Starts the daemon, activates it, and checks that it runs our saver in its
// window, showing our picture, and that deactivating ends our process.
void XscreensaverTest::ExpectActivationRunsOurSaver() {
  xscreensaver_ = Spawn(daemon_, {"--no-splash", "--verbose"});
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
  ASSERT_TRUE(WaitUntil([&] { return !(savers = LiveProcessesOf(saver_.string())).empty(); }, 10s))
      << "xscreensaver did not start kelvane_saver\n" << Log();
  ASSERT_EQ(savers.size(), 1u);
  EXPECT_EQ(savers[0].second.size(), 1u) << ::testing::PrintToString(savers[0].second);
  std::string given = EnvironmentOf(savers[0].first, "XSCREENSAVER_WINDOW");
  ASSERT_EQ(given.rfind("0x", 0), 0u) << "XSCREENSAVER_WINDOW=" << given;
  Window ours = WaitForWindow(x(), kSaverClass, 10s);
  ASSERT_NE(ours, 0u) << "no saver window\n" << Log();
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(x(), ours, &root, &parent, &children, &count));
  if (children) XFree(children);
  EXPECT_EQ(parent, std::strtoul(given.c_str(), nullptr, 16))
      << "the saver's window is not inside xscreensaver's";

  // The picture on the screen: the dial's red, the gears' teal and olive and
  // the caption's white box, across the whole screen.
  Screenshot shot;
  auto ours_on_screen = [&] {
    shot = CaptureRoot(x());
    return shot.CountColour(0xFF0000) > 500 && shot.CountColour(0x008080) > 200 &&
           shot.CountColour(0x808000) > 200 && shot.CountColour(0xFFFFFF) > 200;
  };
  bool shown = WaitUntil(ours_on_screen, 10s);
  if (!shown) shot.WritePpm(std::string(KELVANE_BINARY_DIR) + "/xscreensaver-failure.ppm");
  EXPECT_TRUE(shown) << "red " << shot.CountColour(0xFF0000) << ", teal "
                     << shot.CountColour(0x008080) << ", olive " << shot.CountColour(0x808000)
                     << ", white " << shot.CountColour(0xFFFFFF)
                     << " (screenshot in xscreensaver-failure.ppm)\n" << Log();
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

}  // namespace
}  // namespace kelvane::test
