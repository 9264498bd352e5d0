#include "platform/user/x11/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/dpms.h>
#include <xcb/xcb.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/user/x11/xft_dpi.h"

namespace kelvane::user::x11 {

namespace {

Display* g_display = nullptr;
Atoms g_atoms;
std::vector<ErrorTrap*> g_traps;  // the traps alive, oldest first
int g_randrMonitors = -1;  // unknown
int g_randrEventBase = -1;  // unknown
DisplayLayout g_lastLayout;
int g_screen = -1;         // -1: the display's default screen

// Recoverable errors (a window that went away, a foreign id that is not a
// window) never end the process. An error of a request made while a trap
// lives is counted for it (the error names its request by serial); others
// are dropped.
int OnError(Display*, XErrorEvent* error) {
  for (ErrorTrap* trap : g_traps) trap->Count(error->serial);
  return 0;
}

[[noreturn]] void EndWithMessage(const char* what) {
  const char* name = XDisplayName(nullptr);
  std::fprintf(stderr, "%s: %s \"%s\"\n", ProgramName().c_str(), what, name ? name : "");
  std::fflush(stderr);
  _exit(1);
}

int OnIoError(Display*) { EndWithMessage("lost the connection to X display"); }

// Every atom the layer uses, interned in one round trip as the connection
// opens. WM_LOCALE_NAME is Xlib's own (XSetWMProperties asks for it): once
// interned here, Xlib finds it in its cache instead of asking again.
void InternAtoms() {
  struct Name {
    const char* name;
    Atom* atom;
  };
  Atom locale = 0;
  const Name names[] = {
      {"WM_PROTOCOLS", &g_atoms.wmProtocols},
      {"WM_DELETE_WINDOW", &g_atoms.wmDeleteWindow},
      {"WM_STATE", &g_atoms.wmState},
      {"WM_CHANGE_STATE", &g_atoms.wmChangeState},
      {"WM_CLIENT_LEADER", &g_atoms.wmClientLeader},
      {"_NET_WM_PING", &g_atoms.netWmPing},
      {"_NET_WM_PID", &g_atoms.netWmPid},
      {"_NET_WM_NAME", &g_atoms.netWmName},
      {"_NET_WM_ICON_NAME", &g_atoms.netWmIconName},
      {"UTF8_STRING", &g_atoms.utf8String},
      {"_NET_WM_STATE", &g_atoms.netWmState},
      {"_NET_WM_STATE_HIDDEN", &g_atoms.netWmStateHidden},
      {"_NET_WM_STATE_ABOVE", &g_atoms.netWmStateAbove},
      {"_NET_WM_STATE_FULLSCREEN", &g_atoms.netWmStateFullscreen},
      {"_NET_ACTIVE_WINDOW", &g_atoms.netActiveWindow},
      {"_NET_WM_WINDOW_TYPE", &g_atoms.netWmWindowType},
      {"_NET_WM_WINDOW_TYPE_NORMAL", &g_atoms.netWmWindowTypeNormal},
      {"_NET_WM_WINDOW_TYPE_DIALOG", &g_atoms.netWmWindowTypeDialog},
      {"_MOTIF_WM_HINTS", &g_atoms.motifWmHints},
      {"_NET_WM_ICON", &g_atoms.netWmIcon},
      {"WM_LOCALE_NAME", &locale},
  };
  constexpr int kCount = static_cast<int>(sizeof names / sizeof names[0]);
  char* list[kCount];
  Atom atoms[kCount] = {};
  for (int i = 0; i < kCount; ++i) list[i] = const_cast<char*>(names[i].name);
  XInternAtoms(g_display, list, kCount, False, atoms);
  for (int i = 0; i < kCount; ++i) *names[i].atom = atoms[i];
}

// A display that takes the connection and then never answers would leave
// the program waiting for ever, in the connection's setup or in the first
// reply: a watchdog ends it with a message after kAnswerTimeout unless the
// first answers are in by then.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);

class AnswerWatchdog {
 public:
  explicit AnswerWatchdog(std::string display) : display_(std::move(display)) {
    thread_ = std::thread([this] { Watch(); });
  }
  ~AnswerWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answered_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  AnswerWatchdog(const AnswerWatchdog&) = delete;
  AnswerWatchdog& operator=(const AnswerWatchdog&) = delete;

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, kAnswerTimeout, [this] { return answered_; })) return;
    // The main thread is blocked inside Xlib: write the line straight to the
    // descriptor and end at once.
    std::string line = ProgramName() + ": X display \"" + display_ + "\" does not answer\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    _exit(1);
  }

  std::string display_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool answered_ = false;
  std::thread thread_;
};

// What the process's requests still in Xlib's buffer would lose at exit:
// the last requests of a program that ends (the focus given back, its
// windows destroyed) go out with it.
void FlushAtExit() {
  if (g_display) XFlush(g_display);
}

}  // namespace

std::string ProgramName() {
  const char* name = program_invocation_short_name;
  return name && *name ? name : "kelvane";
}

namespace {

// Changes of the screen's size and of its monitors: RandR's events, and the
// root's own configuration (setting a monitor sends only that).
void FollowRootChanges() {
  XSelectInput(g_display, Root(), StructureNotifyMask);
  if (HasRandrMonitors())
    XRRSelectInput(g_display, Root(),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  FollowOtherRoots();
  g_lastLayout = ReadDisplayLayout();
}

}  // namespace

Display* Connection() {
  if (g_display) return g_display;
  XSetErrorHandler(OnError);
  XSetIOErrorHandler(OnIoError);
  // A server that goes away in the middle of a request must end the process
  // through the I/O error handler with its message, not by SIGPIPE.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    signal(SIGPIPE, SIG_IGN);
  const char* env = std::getenv("DISPLAY");
  if (!env || !*env) {
    std::fprintf(stderr, "%s: cannot open X display: DISPLAY is not set\n",
                 ProgramName().c_str());
    std::fflush(stderr);
    std::exit(1);
  }
  {
    AnswerWatchdog watchdog(env);
    g_display = XOpenDisplay(nullptr);
    if (!g_display) {
      std::fprintf(stderr, "%s: cannot open X display \"%s\"\n", ProgramName().c_str(), env);
      std::fflush(stderr);
      std::exit(1);
    }
    // The extensions asked about later, in the same round trip as the atoms.
    xcb_connection_t* c = XGetXCBConnection(g_display);
    xcb_prefetch_extension_data(c, &xcb_dpms_id);
    InternAtoms();  // the first reply
  }
  static bool flushAtExit = false;
  if (!flushAtExit) {
    flushAtExit = true;
    std::atexit(FlushAtExit);
  }
  ApplyXftDpi(g_display);
  g_randrMonitors = -1;
  g_randrEventBase = -1;
  FollowRootChanges();
  return g_display;
}

Display* OpenConnection() { return g_display; }

void CloseConnection() {
  if (!g_display) return;
  XCloseDisplay(g_display);
  g_display = nullptr;
  g_randrMonitors = -1;
  g_randrEventBase = -1;
  g_screen = -1;
}

const Atoms& GetAtoms() { return g_atoms; }
int ScreenNumber() {
  Display* dpy = Connection();
  return g_screen >= 0 ? g_screen : DefaultScreen(dpy);
}

void UseScreen(int screen) {
  Display* dpy = Connection();
  if (screen < 0 || screen >= ScreenCount(dpy) || screen == ScreenNumber()) return;
  // The old root's events stay selected: harmless, as each only makes the
  // new screen's layout be read again.
  g_screen = screen;
  g_randrMonitors = -1;
  FollowRootChanges();
}
::Window Root() { return RootWindow(Connection(), ScreenNumber()); }
Visual* ScreenVisual() { return DefaultVisual(Connection(), ScreenNumber()); }
int ScreenDepth() { return DefaultDepth(Connection(), ScreenNumber()); }

bool PixelsMatchScreen() {
  Visual* v = ScreenVisual();
  return ScreenDepth() == 24 && v->c_class == TrueColor && v->red_mask == 0xFF0000 &&
         v->green_mask == 0x00FF00 && v->blue_mask == 0x0000FF &&
         BitmapUnit(Connection()) == 32;
}

bool HasRandrMonitors() {
  Display* dpy = Connection();
  if (g_randrMonitors < 0) {
    int eventBase, errorBase, major = 0, minor = 0;
    g_randrMonitors = XRRQueryExtension(dpy, &eventBase, &errorBase) &&
                      XRRQueryVersion(dpy, &major, &minor) &&
                      (major > 1 || (major == 1 && minor >= 5));
  }
  return g_randrMonitors == 1;
}

int RandrEventBase() {
  if (g_randrEventBase < 0) {
    int eventBase = 0, errorBase = 0;
    g_randrEventBase = XRRQueryExtension(Connection(), &eventBase, &errorBase) ? eventBase : 0;
  }
  return g_randrEventBase;
}

bool DisplayLayoutChanged() {
  DisplayLayout now = ReadDisplayLayout();
  if (now == g_lastLayout) return false;
  g_lastLayout = std::move(now);
  return true;
}

DisplayLayout ReadDisplayLayout() {
  Display* dpy = Connection();
  DisplayLayout layout;
  // The root's current size (a round trip, so a resolution change is seen).
  ::Window root;
  int rx, ry;
  unsigned int rw = 0, rh = 0, border, depth;
  if (!XGetGeometry(dpy, Root(), &root, &rx, &ry, &rw, &rh, &border, &depth)) {
    rw = static_cast<unsigned>(DisplayWidth(dpy, ScreenNumber()));
    rh = static_cast<unsigned>(DisplayHeight(dpy, ScreenNumber()));
  }
  layout.screenWidth = static_cast<int>(rw);
  layout.screenHeight = static_cast<int>(rh);
  layout.otherScreens = ReadOtherScreens(layout.screenWidth);
  int primary = -1, atOrigin = -1;
  if (HasRandrMonitors()) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, Root(), True, &count);
    for (int i = 0; monitors && i < count; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      // Any client may set a monitor of any size anywhere: only its part on
      // the screen counts, and one with none is no monitor.
      long left = std::max(m.x, 0), top = std::max(m.y, 0);
      long right = std::min(static_cast<long>(m.x) + m.width, static_cast<long>(rw));
      long bottom = std::min(static_cast<long>(m.y) + m.height, static_cast<long>(rh));
      if (right <= left || bottom <= top) continue;
      int index = static_cast<int>(layout.monitors.size());
      if (m.primary && primary < 0) primary = index;
      if (atOrigin < 0 && left == 0 && top == 0) atOrigin = index;
      layout.monitors.push_back(MonitorRect{static_cast<int>(left), static_cast<int>(top),
                                            static_cast<int>(right - left),
                                            static_cast<int>(bottom - top)});
    }
    if (monitors) XRRFreeMonitors(monitors);
  }
  if (layout.monitors.empty()) {
    layout.monitors.push_back(MonitorRect{0, 0, layout.screenWidth, layout.screenHeight});
    return layout;
  }
  int first = primary >= 0 ? primary : (atOrigin >= 0 ? atOrigin : 0);
  std::rotate(layout.monitors.begin(), layout.monitors.begin() + first,
              layout.monitors.begin() + first + 1);
  return layout;
}

void PrimaryMonitor(int* x, int* y, int* width, int* height) {
  MonitorRect primary = ReadDisplayLayout().monitors.front();
  *x = primary.x;
  *y = primary.y;
  *width = primary.width;
  *height = primary.height;
}

ErrorTrap::ErrorTrap() : first_(NextRequest(Connection())) { g_traps.push_back(this); }

ErrorTrap::~ErrorTrap() { g_traps.erase(std::find(g_traps.begin(), g_traps.end(), this)); }

void ErrorTrap::Stop() {
  if (end_ == ~0ul) end_ = NextRequest(Connection());
}

int ErrorTrap::Errors() {
  Display* dpy = Connection();
  // Every request of the trap has been answered for once a later one has:
  // only then is a count without errors final.
  unsigned long last = std::min(end_, NextRequest(dpy)) - 1;
  if (LastKnownRequestProcessed(dpy) < last) XSync(dpy, False);
  return errors_;
}

}  // namespace kelvane::user::x11
