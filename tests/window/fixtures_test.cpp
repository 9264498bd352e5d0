// The shared end-to-end fixtures themselves: a server per test, programs run
// with their own environment, exit status and output captured.
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <signal.h>

namespace kelvane::test {
namespace {

TEST(XvfbServerTest, TwoServersGetTheirOwnDisplaysAndStopCleanly) {
  XvfbServer a, b({640, 480, 24, {}});
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_NE(a.display(), b.display());
  Display* dpy = b.Connect();
  ASSERT_NE(dpy, nullptr);
  EXPECT_EQ(DisplayWidth(dpy, DefaultScreen(dpy)), 640);
  EXPECT_EQ(DisplayHeight(dpy, DefaultScreen(dpy)), 480);
  XCloseDisplay(dpy);
  // Stopping ends the server process itself. (Connecting again proves
  // nothing: another test's server may already have taken the freed number.)
  pid_t pid = b.pid();
  b.Stop();
  EXPECT_EQ(kill(pid, 0), -1) << "the server is still running";
}

TEST(ChildProcessTest, ReportsExitCodeOutputAndEnvironment) {
  SpawnOptions options;
  options.display = ":77";
  options.env = {{"KELVANE_PROBE", "x y"}};
  auto child = ChildProcess::Spawn(
      "/bin/sh", {"-c", "echo \"$DISPLAY|$KELVANE_PROBE\"; echo oops >&2; exit 3"}, options);
  ASSERT_TRUE(child.started()) << child.error();
  ASSERT_TRUE(child.Wait(std::chrono::seconds(5)));
  EXPECT_EQ(child.exitCode(), 3);
  EXPECT_EQ(child.termSignal(), 0);
  EXPECT_EQ(child.Stdout(), ":77|x y\n");
  EXPECT_EQ(child.Stderr(), "oops\n");
}

TEST(ChildProcessTest, EmptyDisplayRemovesTheVariable) {
  setenv("DISPLAY", ":99", 1);
  auto child = ChildProcess::Spawn("/bin/sh", {"-c", "echo \"[${DISPLAY-unset}]\""});
  ASSERT_TRUE(child.Wait(std::chrono::seconds(5)));
  EXPECT_EQ(child.Stdout(), "[unset]\n");
}

TEST(ChildProcessTest, TimeoutKillAndExecFailure) {
  auto child = ChildProcess::Spawn("/bin/sleep", {"10"});
  ASSERT_TRUE(child.started());
  EXPECT_FALSE(child.Wait(std::chrono::milliseconds(100)));
  EXPECT_EQ(child.Describe(), "running");
  child.Kill();
  EXPECT_TRUE(child.Exited());
  EXPECT_EQ(child.termSignal(), SIGKILL);

  auto missing = ChildProcess::Spawn("/nonexistent/program", {});
  EXPECT_FALSE(missing.started());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace kelvane::test
