// kelvane_saver under Debian's xsecurelock, for real, with the README's lines:
// the lock shows our clock from one saver process that keeps running (a
// saver that fails at once is restarted by xsecurelock hundreds of times a
// second), and typing the password ends the lock and our saver with it.
// Directly, and through the saver_xscreensaver module. (The README's line for
// xss-lock is not run: Debian 12's xss-lock ends on an assertion when it
// locks without systemd-logind, as on a machine without a session manager.)
//
// Debian's xsecurelock checks passwords through PAM only (authproto_pam); the
// tests give it an authentication module of their own that speaks its
// protocol and knows one password, so no system account is needed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

constexpr char kPassword[] = "kelvane-unlock";

// An authentication protocol module for xsecurelock: it asks for a password
// ("P <length>" and the prompt), reads the answer ("p <length>" and the
// text), and succeeds when that is the one in ~/.test-password.
constexpr char kAuthModule[] =
    "#!/bin/sh\n"
    "printf 'P 15\\nEnter password:\\n'\n"
    "read -r type length || exit 1\n"
    "[ \"$type\" = p ] || exit 1\n"
    "typed=$(head -c \"$((length + 1))\")\n"
    "[ \"$typed\" = \"$(cat \"$HOME/.test-password\")\" ] && exit 0\n"
    "printf 'e 17\\nInvalid password.\\n'\n"
    "exit 1\n";

// The README's section on xsecurelock: its code lines.
std::vector<std::string> ReadmeLines() {
  std::vector<std::string> lines;
  for (const std::string& block : CodeBlocksInSection(
           ReadFile(fs::path(KELVANE_SOURCE_DIR) / "README.md"), "## Using the saver with xsecurelock")) {
    std::stringstream in(block);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

// The README's line that starts with `start`, or empty.
std::string ReadmeLine(const std::string& start) {
  for (const std::string& line : ReadmeLines())
    if (line.rfind(start, 0) == 0) return line;
  return "";
}

// "A=1 B=2 program" as its assignments and its program.
struct CommandLine {
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> words;
};
CommandLine Split(const std::string& line) {
  CommandLine c;
  std::stringstream in(line);
  for (std::string word; in >> word;) {
    std::size_t eq = word.find('=');
    if (c.words.empty() && eq != std::string::npos && eq > 0)
      c.env.push_back({word.substr(0, eq), word.substr(eq + 1)});
    else
      c.words.push_back(word);
  }
  return c;
}

class XsecurelockTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    xsecurelock_ = FindTool("xsecurelock");
    ASSERT_FALSE(xsecurelock_.empty())
        << "xsecurelock is not installed (scripts/install-deps installs it)";
    user_ = PickHostUser();
    if (!user_.unavailable.empty()) GTEST_SKIP() << user_.unavailable;

    // A scratch home with the password, the module, and the saver, all
    // reachable by the user.
    ASSERT_FALSE(scratch_.path().empty()) << "no scratch folder in /tmp";
    home_ = scratch_.path() / "home";
    hacks_ = scratch_.path() / "hacks";
    saver_ = hacks_ / "kelvane_saver";
    module_ = scratch_.path() / "authproto_test";
    fs::create_directories(home_);
    fs::create_directories(hacks_);
    fs::copy_file(BuiltProgram("kelvane_saver"), saver_);
    std::ofstream(home_ / ".test-password") << kPassword << "\n";
    std::ofstream(module_) << kAuthModule;
    fs::permissions(module_, fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    for (const auto& p : {scratch_.path(), home_, hacks_, saver_, module_, home_ / ".test-password"})
      ASSERT_EQ(chown(p.c_str(), user_.uid, user_.gid), 0) << p;
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  }

  void TearDown() override {
    if (lock_.started() && !lock_.Exited()) {
      kill(-lock_.pid(), SIGTERM);
      if (!lock_.Wait(3s)) kill(-lock_.pid(), SIGKILL);
      lock_.Wait(2s);
    }
    if (!saver_.empty())
      for (const auto& [pid, argv] : LiveProcessesOf(saver_.string())) kill(pid, SIGKILL);
    XvfbTest::TearDown();
  }

  // Runs `words` as the user with the scratch home, `env` added; `wrap`
  // goes before the switch of user.
  ChildProcess Spawn(const std::vector<std::string>& words,
                     const std::vector<std::pair<std::string, std::string>>& env,
                     const std::vector<std::string>& wrap = {}) {
    SpawnOptions options;
    options.display = server().display();
    options.env = {{"HOME", home_.string()},
                   {"USER", user_.name},
                   {"LOGNAME", user_.name},
                   {"PATH", "/usr/bin:/bin"},
                   {"XSECURELOCK_AUTHPROTO", module_.string()}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.unset = {"XSCREENSAVER_WINDOW", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                     "DBUS_SESSION_BUS_ADDRESS"};
    return user_.Spawn(FindTool(words[0]), {words.begin() + 1, words.end()}, options, wrap);
  }

  ToolRun Xdotool(const std::vector<std::string>& args) {
    SpawnOptions options;
    options.display = server().display();
    return RunTool("xdotool", args, options, 10s);
  }

  // Our saver under the lock: one process, with `-root` and its window inside
  // the one the lock gave it, our clock on the screen, the same process a
  // second later. `log` gives the lock's output for messages.
  template <typename Log>
  void ExpectOurSaverUnderTheLock(const std::vector<std::string>& expectedArgs, Log log) {
    std::vector<std::pair<pid_t, std::vector<std::string>>> savers;
    ASSERT_TRUE(WaitUntil([&] { return !(savers = LiveProcessesOf(saver_.string())).empty(); }, 15s))
        << "the lock did not start the build's kelvane_saver; other savers running: "
        << OtherSaversRunning(saver_.string()) << "\n" << log();
    ASSERT_EQ(savers.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(savers[0].second.begin() + 1, savers[0].second.end()),
              expectedArgs);
    EXPECT_EQ(WhyNotInHostWindow(x(), savers[0].first), "") << log();
    EXPECT_EQ(WaitForOurPicture(x(), "xsecurelock-failure.ppm", 10s), "")
        << "our picture is not under the lock\n" << log();
    SleepMs(1000);
    EXPECT_EQ(LiveProcessesOf(saver_.string()), savers) << "the saver was started again\n" << log();
    EXPECT_EQ(log().find("saver child failed"), std::string::npos) << log();
    EXPECT_EQ(log().find("kelvane_saver:"), std::string::npos) << log();
  }

  // Types the password: the first key brings up the prompt, and goes no
  // further; the prompt is there once xsecurelock runs its module.
  void TypePassword() {
    ASSERT_TRUE(Xdotool({"key", "space"}).exitCode == 0);
    bool prompt = WaitUntil(
        [&] { return !LiveProcessesOf("/usr/libexec/xsecurelock/auth_x11").empty(); }, 10s);
    ASSERT_TRUE(prompt) << "no password prompt after a key";
    ToolRun typed = Xdotool({"type", "--delay", "20", kPassword});
    ASSERT_TRUE(typed.finished && typed.exitCode == 0) << typed.Describe();
    ToolRun enter = Xdotool({"key", "Return"});
    ASSERT_TRUE(enter.finished && enter.exitCode == 0) << enter.Describe();
  }

  // After the password: the saver is gone, and our picture with it.
  void ExpectSaverGone() {
    EXPECT_TRUE(WaitUntil([&] { return LiveProcessesOf(saver_.string()).empty(); }, 10s))
        << "kelvane_saver still runs after the password";
    Screenshot shot = CaptureRoot(x());
    EXPECT_EQ(shot.CountColour(0x008080), 0) << "the gears still show";
  }

  ScratchDir scratch_{"/tmp"};
  std::string xsecurelock_;
  HostUser user_;
  fs::path home_, hacks_, saver_, module_;
  ChildProcess lock_;
};

TEST_F(XsecurelockTest, TheReadmesLineLocksWithOurClockUntilThePassword) {
  const std::string line = ReadmeLine("XSECURELOCK_SAVER=/usr/bin/kelvane_saver ");
  ASSERT_EQ(line, "XSECURELOCK_SAVER=/usr/bin/kelvane_saver xsecurelock") << "not in the README";
  CommandLine command = Split(line);
  // The build's saver where the README names the installed one.
  for (auto& [name, value] : command.env)
    if (value == "/usr/bin/kelvane_saver") value = saver_.string();
  lock_ = Spawn(command.words, command.env);
  ASSERT_TRUE(lock_.started()) << lock_.error();
  auto log = [&] { return lock_.Stdout() + lock_.Stderr(); };
  ExpectOurSaverUnderTheLock({"-root"}, log);
  if (HasFatalFailure()) return;

  TypePassword();
  if (HasFatalFailure()) return;
  ToolRun ended = ResultOf(lock_, 10s);
  EXPECT_TRUE(ended.finished && ended.exitCode == 0) << "the lock did not end: " << ended.Describe();
  ExpectSaverGone();
}

// saver_xscreensaver runs the saver ~/.xscreensaver selects, from the folder
// given in XSECURELOCK_XSCREENSAVER_PATH: the README's /usr/libexec/xscreensaver,
// where our saver stands in a private mount namespace (root only).
TEST_F(XsecurelockTest, ThroughSaverXscreensaverWithTheReadmesFolder) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root for the private mount namespace that puts the build's saver in "
                    "/usr/libexec/xscreensaver";
  const std::string line = ReadmeLine("XSECURELOCK_SAVER=saver_xscreensaver ");
  ASSERT_EQ(line,
            "XSECURELOCK_SAVER=saver_xscreensaver "
            "XSECURELOCK_XSCREENSAVER_PATH=/usr/libexec/xscreensaver xsecurelock")
      << "not in the README";
  // The settings file the xscreensaver section of the README makes.
  std::vector<std::string> blocks = CodeBlocksInSection(
      ReadFile(fs::path(KELVANE_SOURCE_DIR) / "README.md"), "## Using the saver with xscreensaver");
  ASSERT_FALSE(blocks.empty());
  fs::path settings = home_ / ".xscreensaver";
  std::ofstream(settings) << blocks[0];
  ASSERT_EQ(chown(settings.c_str(), user_.uid, user_.gid), 0);

  CommandLine command = Split(line);
  lock_ = Spawn(command.words, command.env, WithFolderMounted(hacks_.string(), "/usr/libexec/xscreensaver"));
  ASSERT_TRUE(lock_.started()) << lock_.error();
  auto log = [&] { return lock_.Stdout() + lock_.Stderr(); };
  // The programs line names it with no arguments.
  ExpectOurSaverUnderTheLock({}, log);
  if (HasFatalFailure()) return;

  TypePassword();
  if (HasFatalFailure()) return;
  ToolRun ended = ResultOf(lock_, 10s);
  EXPECT_TRUE(ended.finished && ended.exitCode == 0) << "the lock did not end: " << ended.Describe();
  ExpectSaverGone();
}

// The README and the manual page give the same lines.
TEST(XsecurelockDocsTest, TheManualPageHasTheReadmesLines) {
  std::vector<std::string> lines = ReadmeLines();
  ASSERT_GE(lines.size(), 4u);
  std::string man = ReadFile(fs::path(KELVANE_SOURCE_DIR) / "data/man/kelvane_saver.6");
  for (const std::string& line : lines) {
    std::string roff;
    for (char c : line) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(roff + "\n"), std::string::npos) << "the manual page lacks: " << roff;
  }
}

}  // namespace
}  // namespace kelvane::test
