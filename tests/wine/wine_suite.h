// The Windows suite: the Windows build's programs run under Wine, on one
// Xvfb server and in one Wine prefix made for the whole run (a scratch folder
// in the build directory, with a HOME of its own so nothing reaches the
// user's). Wine's X11 driver manages its windows itself (Managed=N): there is
// no window manager. Every Wine program sees WINEDEBUG=-all, TZ=UTC and the
// locale asked for (LC_ALL, from locales the suite compiles for itself, so the
// machine needs none installed).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace kelvane::test::wine {

inline constexpr char kEnglish[] = "en_US.UTF-8";
inline constexpr char kJapanese[] = "ja_JP.UTF-8";

// The Windows build's files: <build>/windows/<name>.
std::string WindowsFile(const std::string& name);
// Its test programs: <build>/windows/tests/<name>.
std::string WindowsTestProgram(const std::string& name);

struct Finished {
  bool ended = false;  // false: still running at the timeout (then killed)
  int code = -1;       // the exit code as Unix sees it (-1 from Windows is 255)
  std::string out;
  std::string err;
};

class Suite {
 public:
  static Suite& Get();
  bool ok() const { return error_.empty() && server_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::string& display() const { return server_->display(); }
  Display* x() const { return x_; }
  const std::string& prefix() const { return prefix_; }
  // drive_c of the prefix.
  std::string DriveC() const { return prefix_ + "/drive_c"; }

  // Starts `program` (a Windows program, by its Unix path) under Wine.
  ChildProcess Start(const std::string& program, const std::vector<std::string>& args,
                     const std::string& locale = kEnglish);
  // Runs it to its end, or kills it at the timeout.
  Finished Run(const std::string& program, const std::vector<std::string>& args,
               std::chrono::milliseconds timeout = std::chrono::seconds(30),
               const std::string& locale = kEnglish);
  // The helper kelvane_wintest with `args`; its standard output.
  std::string Helper(const std::vector<std::string>& args);
  // A registry value of the prefix (reg query), or empty when it is not there;
  // `found` says which.
  std::string RegistryValue(const std::string& key, const std::string& name,
                            bool* found = nullptr);
  bool SetRegistryValue(const std::string& key, const std::string& name,
                        const std::string& value);
  bool DeleteRegistryValue(const std::string& key, const std::string& name);
  bool RegistryKeyExists(const std::string& key);
  // A Unix path for a path of the prefix's C: drive ("C:\users\...").
  std::string UnixPath(const std::string& windowsPath) const;

  // Runs a program of the host (xdotool, ...) on the suite's display.
  Finished RunHost(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

  void SetUp();
  void TearDown();

 private:
  std::vector<std::pair<std::string, std::string>> Environment(const std::string& locale) const;

  std::string error_;
  std::string root_;
  std::string prefix_;
  std::string locales_;
  std::unique_ptr<XvfbServer> server_;
  Display* x_ = nullptr;
};

// Every test of the suite: fails at once when the suite could not be set up.
class WineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Suite::Get().ok()) << "the Windows suite could not be set up: "
                                   << Suite::Get().error();
  }
  Suite& suite() { return Suite::Get(); }
};

// A top-level window as the helper lists it.
struct TopWindow {
  unsigned long long handle = 0;
  std::string title;  // UTF-8
  unsigned long pid = 0;
  bool visible = false;
  bool foreground = false;
  int x = 0, y = 0, width = 0, height = 0;  // the client area on the screen
};
std::vector<TopWindow> TopWindows(const std::string& className);
// Waits until a visible window of the class exists; false at the timeout.
bool WaitForTopWindow(const std::string& className, TopWindow* found,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Waits until the screen (or the rectangle) has changed `times` times, as
// frames being drawn change it; false at the timeout.
bool WaitForFrames(int times, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// "Z:\..." for a Unix path, as a Windows program is given files.
std::string DosPath(const std::string& unixPath);

}  // namespace kelvane::test::wine
