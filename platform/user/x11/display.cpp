#include "platform/user/x11/display.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <xcb/randr.h>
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
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/user/x11/connection_state.h"
#include "platform/user/x11/xft_dpi.h"

namespace kelvane::user::x11 {

namespace {

// The connection's part of the layer's state.
ConnectionState& C() { return X11Connection().connection; }

// Recoverable errors (a window that went away, a foreign id that is not a
// window) never end the process. An error of a request made while a trap
// lives is counted for it (the error names its request by serial); others
// are dropped.
int OnError(Display*, XErrorEvent* error) {
  for (ErrorTrap* trap : C().traps) trap->Count(error->serial);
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
// opens, with the screen atoms asked for by then. WM_LOCALE_NAME and
// COMPOUND_TEXT are Xlib's own (XSetWMProperties asks for the one, a title
// outside Latin-1 for the other): once interned here, Xlib finds them in its
// cache instead of asking again.
void InternAtoms() {
  struct Name {
    const char* name;
    Atom* atom;
  };
  Atom locale = 0, compoundText = 0;
  const Name names[] = {
      {"WM_PROTOCOLS", &C().atoms.wmProtocols},
      {"WM_DELETE_WINDOW", &C().atoms.wmDeleteWindow},
      {"WM_STATE", &C().atoms.wmState},
      {"WM_CHANGE_STATE", &C().atoms.wmChangeState},
      {"WM_CLIENT_LEADER", &C().atoms.wmClientLeader},
      {"_NET_WM_PING", &C().atoms.netWmPing},
      {"_NET_WM_PID", &C().atoms.netWmPid},
      {"_NET_WM_NAME", &C().atoms.netWmName},
      {"_NET_WM_ICON_NAME", &C().atoms.netWmIconName},
      {"UTF8_STRING", &C().atoms.utf8String},
      {"_NET_WM_STATE", &C().atoms.netWmState},
      {"_NET_WM_STATE_HIDDEN", &C().atoms.netWmStateHidden},
      {"_NET_WM_STATE_ABOVE", &C().atoms.netWmStateAbove},
      {"_NET_WM_STATE_FULLSCREEN", &C().atoms.netWmStateFullscreen},
      {"_NET_ACTIVE_WINDOW", &C().atoms.netActiveWindow},
      {"_NET_WM_WINDOW_TYPE", &C().atoms.netWmWindowType},
      {"_NET_WM_WINDOW_TYPE_NORMAL", &C().atoms.netWmWindowTypeNormal},
      {"_NET_WM_WINDOW_TYPE_DIALOG", &C().atoms.netWmWindowTypeDialog},
      {"_MOTIF_WM_HINTS", &C().atoms.motifWmHints},
      {"_NET_WM_ICON", &C().atoms.netWmIcon},
      {"WM_LOCALE_NAME", &locale},
      {"COMPOUND_TEXT", &compoundText},
  };
  std::vector<std::string> text;
  for (const Name& n : names) text.push_back(n.name);
  const int screens = ScreenCount(C().display);
  for (const std::string& base : C().screenAtomsWanted)
    for (int s = 0; s < screens; ++s) text.push_back(base + "_S" + std::to_string(s));
  std::vector<char*> list;
  for (std::string& t : text) list.push_back(t.data());
  std::vector<Atom> atoms(list.size(), 0);
  XInternAtoms(C().display, list.data(), static_cast<int>(list.size()), False, atoms.data());
  std::size_t at = 0;
  for (const Name& n : names) *n.atom = atoms[at++];
  for (const std::string& base : C().screenAtomsWanted) {
    std::vector<Atom>& known = C().screenAtoms[base];
    known.assign(atoms.begin() + static_cast<std::ptrdiff_t>(at),
                 atoms.begin() + static_cast<std::ptrdiff_t>(at) + screens);
    at += static_cast<std::size_t>(screens);
  }
  C().screenAtomsWanted.clear();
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
  if (C().display) XFlush(C().display);
}

}  // namespace

std::string ProgramName() {
  const char* name = program_invocation_short_name;
  return name && *name ? name : "kelvane";
}

namespace {

// Sends the layout's questions: every root's geometry, RandR's version (the
// first time) and the monitors, all at once. Requests of an extension the
// server lacks are never sent (XCB would end the connection).
void AskLayout() {
  if (C().question.asked) return;
  xcb_connection_t* c = XGetXCBConnection(C().display);
  C().question = LayoutQuestion{};
  C().question.asked = true;
  const bool randr = HasExtension(Extension::kRandr) && C().randrMonitors != 0;
  if (randr && C().randrMonitors < 0) {
    // Asked first: the server takes the version before the monitors.
    C().question.versionCookie = xcb_randr_query_version(c, 1, 5);
    C().question.version = true;
  }
  for (int s = 0; s < ScreenCount(C().display); ++s) {
    C().question.roots.push_back(
        xcb_get_geometry(c, static_cast<xcb_drawable_t>(RootWindow(C().display, s))));
    C().question.last = C().question.roots.back().sequence;
  }
  if (randr) {
    C().question.monitorsCookie =
        xcb_randr_get_monitors(c, static_cast<xcb_window_t>(Root()), 1);
    C().question.monitors = true;
    C().question.last = C().question.monitorsCookie.sequence;
  }
  xcb_flush(c);
}

// Reads the answers to AskLayout's questions into C().layout.
void CollectLayout() {
  if (!C().question.asked) return;
  LayoutQuestion q = std::move(C().question);
  C().question = LayoutQuestion{};
  xcb_connection_t* c = XGetXCBConnection(C().display);
  if (q.version) {
    xcb_randr_query_version_reply_t* v = xcb_randr_query_version_reply(c, q.versionCookie, nullptr);
    C().randrMonitors =
        v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    std::free(v);
  }
  // Each root's current size (so a resolution change is seen); the size the
  // connection began with should the answer fail.
  std::vector<MonitorRect> sizes;
  for (int s = 0; s < static_cast<int>(q.roots.size()); ++s) {
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(c, q.roots[static_cast<std::size_t>(s)], nullptr);
    sizes.push_back(g ? MonitorRect{0, 0, g->width, g->height}
                      : MonitorRect{0, 0, DisplayWidth(C().display, s), DisplayHeight(C().display, s)});
    std::free(g);
  }
  DisplayLayout layout;
  const MonitorRect own = sizes[static_cast<std::size_t>(ScreenNumber())];
  layout.screenWidth = own.width;
  layout.screenHeight = own.height;
  layout.otherScreens = PlaceOtherScreens(layout.screenWidth, sizes);
  int primary = -1, atOrigin = -1;
  if (q.monitors) {
    // An older RandR answers the question with an error: no monitors.
    xcb_generic_error_t* error = nullptr;
    xcb_randr_get_monitors_reply_t* m = xcb_randr_get_monitors_reply(c, q.monitorsCookie, &error);
    std::free(error);
    const long rw = layout.screenWidth, rh = layout.screenHeight;
    if (m && C().randrMonitors == 1) {
      for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(m);
           it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        // Any client may set a monitor of any size anywhere: only its part
        // on the screen counts, and one with none is no monitor.
        long left = std::max<long>(info.x, 0), top = std::max<long>(info.y, 0);
        long right = std::min(static_cast<long>(info.x) + info.width, rw);
        long bottom = std::min(static_cast<long>(info.y) + info.height, rh);
        if (right <= left || bottom <= top) continue;
        int index = static_cast<int>(layout.monitors.size());
        if (info.primary && primary < 0) primary = index;
        if (atOrigin < 0 && left == 0 && top == 0) atOrigin = index;
        layout.monitors.push_back(MonitorRect{static_cast<int>(left), static_cast<int>(top),
                                              static_cast<int>(right - left),
                                              static_cast<int>(bottom - top)});
      }
    }
    std::free(m);
  }
  NoteAnswered(q.last);
  if (layout.monitors.empty()) {
    layout.monitors.push_back(MonitorRect{0, 0, layout.screenWidth, layout.screenHeight});
  } else {
    int first = primary >= 0 ? primary : (atOrigin >= 0 ? atOrigin : 0);
    std::rotate(layout.monitors.begin(), layout.monitors.begin() + first,
                layout.monitors.begin() + first + 1);
  }
  C().layout = std::move(layout);
  if (!C().layoutRead) {
    // The layout the program starts with (or, after UseScreen, moves to).
    C().reported = C().layout;
    C().layoutRead = true;
  }
}

// Changes of the screen's size and of its monitors: RandR's events, and the
// roots' own configuration (setting a monitor sends only that), on every
// screen; then the layout is asked for, and read when first needed.
void FollowRootChanges() {
  xcb_connection_t* c = XGetXCBConnection(C().display);
  for (int s = 0; s < ScreenCount(C().display); ++s)
    XSelectInput(C().display, RootWindow(C().display, s), StructureNotifyMask);
  if (HasExtension(Extension::kRandr))
    xcb_randr_select_input(c, static_cast<xcb_window_t>(Root()),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  CollectLayout();  // a question about another screen's layout
  C().layoutRead = false;
  C().layoutStale = false;
  AskLayout();
}

// Whether a change of the layout waits in the queue, not handled yet (the
// queue is left as it is).
Bool FindLayoutEvent(Display*, XEvent* event, XPointer found) {
  if (IsLayoutEvent(*event)) *reinterpret_cast<bool*>(found) = true;
  return False;
}

}  // namespace

Display* Connection() {
  if (C().display) return C().display;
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
    C().display = XOpenDisplay(nullptr);
    if (!C().display) {
      std::fprintf(stderr, "%s: cannot open X display \"%s\"\n", ProgramName().c_str(), env);
      std::fflush(stderr);
      std::exit(1);
    }
    // The extensions, in the same round trip as the atoms.
    PrefetchExtensions(C().display);
    InternAtoms();  // the first reply
  }
  static bool flushAtExit = false;
  if (!flushAtExit) {
    flushAtExit = true;
    std::atexit(FlushAtExit);
  }
  C().answered = 0;
  ConvertExtensionEvents(C().display);
  ApplyXftDpi(C().display);
  C().randrMonitors = -1;
  FollowRootChanges();
  AskPictureFormats();
  XFlush(C().display);
  return C().display;
}

Display* ConnectionIfOpen() { return C().display; }

void CloseConnection() {
  if (!C().display) return;
  XCloseDisplay(C().display);
  C().display = nullptr;
  C().randrMonitors = -1;
  C().screen = -1;
  C().question = LayoutQuestion{};
  C().layoutRead = false;
  C().layoutStale = false;
  C().screenAtoms.clear();
}

const Atoms& GetAtoms() { return C().atoms; }

std::vector<Atom> ScreenAtoms(const std::string& base) {
  if (!C().display) C().screenAtomsWanted.push_back(base);
  Display* dpy = Connection();
  auto known = C().screenAtoms.find(base);
  if (known != C().screenAtoms.end()) return known->second;
  std::vector<std::string> text;
  for (int s = 0; s < ScreenCount(dpy); ++s) text.push_back(base + "_S" + std::to_string(s));
  std::vector<char*> list;
  for (std::string& t : text) list.push_back(t.data());
  std::vector<Atom> atoms(list.size(), 0);
  XInternAtoms(dpy, list.data(), static_cast<int>(list.size()), False, atoms.data());
  C().screenAtoms[base] = atoms;
  return atoms;
}
int ScreenNumber() {
  Display* dpy = Connection();
  return C().screen >= 0 ? C().screen : DefaultScreen(dpy);
}

void UseScreen(int screen) {
  Display* dpy = Connection();
  if (screen < 0 || screen >= ScreenCount(dpy) || screen == ScreenNumber()) return;
  // The old root's events stay selected: harmless, as each only makes the
  // new screen's layout be read again.
  C().screen = screen;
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

bool IsLayoutEvent(const XEvent& event) {
  if (event.type == ConfigureNotify) return ScreenOfRoot(event.xconfigure.window) >= 0;
  const int randr = ExtensionEventBase(Extension::kRandr);
  return randr && (event.type == randr + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                   event.type == randr + XCB_RANDR_NOTIFY);
}

void NoteLayoutEvent() { C().layoutStale = true; }

const DisplayLayout& CurrentLayout() {
  Display* dpy = Connection();
  CollectLayout();
  if (!C().layoutStale) {
    bool found = false;
    XEvent event;
    XCheckIfEvent(dpy, &event, FindLayoutEvent, reinterpret_cast<XPointer>(&found));
    C().layoutStale = found;
  }
  if (C().layoutStale) {
    C().layoutStale = false;
    AskLayout();
    CollectLayout();
  }
  return C().layout;
}

bool DisplayLayoutChanged() {
  const DisplayLayout& now = CurrentLayout();
  if (now == C().reported) return false;
  C().reported = now;
  return true;
}

void PrimaryMonitor(int* x, int* y, int* width, int* height) {
  MonitorRect primary = CurrentLayout().monitors.front();
  *x = primary.x;
  *y = primary.y;
  *width = primary.width;
  *height = primary.height;
}

unsigned long FullSequence(unsigned int sequence) {
  // The request after the last one sent, in full: the sequence is its low
  // 32 bits, at or before it.
  const unsigned long next = XNextRequest(Connection());
  constexpr unsigned long kWrap = 1ul << 16 << 16;
  if (kWrap == 0) return sequence;  // a 32-bit serial is the sequence
  unsigned long full = (next & ~(kWrap - 1)) | sequence;
  if (full >= next && full >= kWrap) full -= kWrap;
  return full;
}

void NoteAnswered(unsigned int sequence) {
  C().answered = std::max(C().answered, FullSequence(sequence));
}

// XNextRequest, not the NextRequest macro: it counts the requests sent
// through XCB too.
ErrorTrap::ErrorTrap() : first_(XNextRequest(Connection())) { C().traps.push_back(this); }

ErrorTrap::~ErrorTrap() { C().traps.erase(std::find(C().traps.begin(), C().traps.end(), this)); }

void ErrorTrap::Stop() {
  if (end_ == ~0ul) end_ = XNextRequest(Connection());
}

int ErrorTrap::Errors() {
  Display* dpy = Connection();
  // Every request of the trap has been answered for once a later one has:
  // only then is a count without errors final.
  unsigned long last = std::min(end_, XNextRequest(dpy)) - 1;
  // Errors XCB has read are handed to the error handler first.
  XEventsQueued(dpy, QueuedAfterReading);
  if (std::max(LastKnownRequestProcessed(dpy), C().answered) < last) XSync(dpy, False);
  return errors_;
}

}  // namespace kelvane::user::x11
