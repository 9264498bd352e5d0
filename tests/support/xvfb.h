// An X server of its own for each test: Xvfb on a free display (chosen by the
// server itself through -displayfd), stopped when the object goes away; and
// the Xlib helpers the end-to-end tests share (finding a program's window,
// reading its properties, sending it WM_DELETE_WINDOW, taking a screenshot).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"

// Xlib's types without its macros (None, Bool, Status... clash with gtest);
// include <X11/Xlib.h> after gtest where its functions are needed.
struct _XDisplay;
typedef struct _XDisplay Display;
typedef unsigned long Window;

namespace kelvane::test {

struct XvfbOptions {
  int width = 1024;
  int height = 768;
  int depth = 24;
  // Further server arguments (e.g. "+extension", "RANDR").
  std::vector<std::string> extraArgs;
  // Xorg with its dummy video driver instead (one screen of width x height x
  // depth), for what Xvfb lacks: power management (DPMS). Root only; a test
  // whose server cannot start is skipped, not failed.
  bool xorgDummy = false;
};

class XvfbServer {
 public:
  explicit XvfbServer(const XvfbOptions& options = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Whether the server started and is accepting connections; error() says
  // why not.
  bool ok() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  // ":N".
  const std::string& display() const { return display_; }
  pid_t pid() const { return server_.pid(); }

  // A new connection to the server (the caller closes it with XCloseDisplay),
  // or nullptr.
  Display* Connect() const;

  // Ends the server now (for lost-connection tests); later calls do nothing.
  void Stop();

 private:
  ChildProcess server_;
  std::string display_;
  std::string error_;
  std::string configPath_;  // Xorg's configuration file, removed with the server
};

// A test with its own server and one connection to it (`x()`); skipped-as-
// failed when Xvfb cannot start (skipped when Xorg cannot).
class XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual XvfbOptions ServerOptions() const { return {}; }

  XvfbServer& server() { return *server_; }
  Display* x() const { return x_; }
  // Closes x() and ends the server (for lost-connection tests: stopping the
  // server under an open x() would end this test program).
  void StopServer();
  // Spawns a built program on this server.
  ChildProcess Run(const std::string& program, const std::vector<std::string>& args = {},
                   SpawnOptions options = {});
  // Run, with a failure recorded when the program did not start.
  ChildProcess Start(const std::string& program, const std::vector<std::string>& args,
                     SpawnOptions options = {});

 private:
  std::unique_ptr<XvfbServer> server_;
  Display* x_ = nullptr;
};

// A window found on the display: its id and its client geometry relative to
// the root.
struct FoundWindow {
  Window id = 0;
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool mapped = false;
};

// All windows below the root (at any depth) whose WM_CLASS class part is
// `className`.
std::vector<Window> WindowsOfClass(Display* dpy, const std::string& className);

// Waits until a window of that class exists (and is mapped, when asked);
// its id, or 0 after the timeout.
Window WaitForWindow(Display* dpy, const std::string& className,
                     std::chrono::milliseconds timeout, bool mapped = true);

// A direct child of `parent` whose WM_CLASS class part is `className`, or 0.
Window ChildOfClass(Display* dpy, Window parent, const std::string& className);

// After an XSync, drains the events that have arrived and counts the
// MapNotify among them: whether a program showed a window meanwhile.
int DrainMapNotifies(Display* dpy);

// The window's geometry relative to the root, and whether it is viewable.
FoundWindow Describe(Display* dpy, Window w);

// Properties. A string property is returned as its raw bytes; a missing one
// as an empty string (and `found`, when given, says which).
std::string StringProperty(Display* dpy, Window w, const char* property,
                           bool* found = nullptr);
std::vector<long> CardinalProperty(Display* dpy, Window w, const char* property);
std::vector<std::string> AtomListProperty(Display* dpy, Window w, const char* property);
// WM_CLASS as (instance, class).
std::pair<std::string, std::string> WmClass(Display* dpy, Window w);

// Sends a WM_PROTOCOLS / WM_DELETE_WINDOW client message as a window manager
// would.
void SendDeleteWindow(Display* dpy, Window w);

// A screenshot of a window's area or the whole root, as 0x00RRGGBB pixels (on a
// screen of another format, the colours its colormap gives the pixels).
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  // 0xFFFFFFFF outside.
  std::uint32_t Pixel(int x, int y) const;
  int CountColour(std::uint32_t rgb) const;
  int CountNotBlack() const;
  // Pixels differing from another screenshot of the same size.
  int Differences(const Screenshot& other) const;
  // Writes a binary PPM (for looking at failures).
  bool WritePpm(const std::string& path) const;
};
Screenshot Capture(Display* dpy, Window w);
Screenshot CaptureRoot(Display* dpy);

// RandR on a test's server. SetMonitor adds (or replaces) the monitor `name`;
// with `takesOutput` it takes the screen's one output, so the server's own
// monitor for that output goes away.
void SetMonitor(Display* dpy, const char* name, int x, int y, int width, int height,
                bool primary, bool takesOutput = false);
// Runs xrandr with `args` on `display`; its standard error when it fails,
// else empty.
std::string RunXrandr(const std::string& display, const std::vector<std::string>& args);
// Sets the screen's size through RandR (xrandr --output screen --mode WxH
// --fb WxH, adding the mode to Xvfb's one output first when it lacks it);
// xrandr's complaint when that fails, else empty. Up to the size the server
// was started with.
std::string SetScreenSize(const std::string& display, int width, int height);
// Paints the root window (the desktop, where no window covers it) in `rgb`.
void PaintDesktop(Display* dpy, std::uint32_t rgb);

// Sets a trap for X errors on `dpy` (they are counted, never fatal) for the
// lifetime of the object.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* dpy);
  ~XErrorTrap();
  int errors() const;

 private:
  Display* dpy_;
  void* previous_;  // the handler to restore
};

}  // namespace kelvane::test
