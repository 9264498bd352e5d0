// The window layer in this process, against a server of its own per test:
// message order around creation, showing, painting and timers; what the
// server sees (mapping, sizes, foreign parents, grabs); input translation;
// window DCs; the message box.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi_debug.h"
#include "platform/win32.h"
#include "platform/win32_extras.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {
namespace {

// Drives the window layer inside the test process against a private X server and checks it from
// two sides: the messages its window procedure receives, and what a second connection, x(), sees
// on the server. RecordingProc appends every message to g_log, offers it to g_hook and otherwise
// passes it on for default handling. A typical test clears the log, causes something, pumps until
// a condition holds, then compares counts, order and parameters. The log and hook are globals, so
// the fixture resets them around each test. Layer and test use separate connections, so one is
// synced and the other pumped before a result is read.
struct Logged {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  RECT client;  // GetClientRect at the time
};

// Entries stand in the order in which the window procedure was entered, across all windows. A
// message sent from inside another's handling therefore follows the one that caused it. Growing or
// clearing the vector invalidates the pointers Last() hands out.
std::vector<Logged> g_log;
// Lets a test answer a message itself; returns true when it did.
std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> g_hook;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Logged entry{hwnd, message, wParam, lParam, {}};
  // Taken before the hook or the default handling runs, so the entry shows the client area as it
  // was when the message arrived, not what handling it made of it.
  GetClientRect(hwnd, &entry.client);
  g_log.push_back(entry);
  LRESULT result = 0;
  // A hook that returns true ends the message here, with result 0 unless it wrote another. One
  // that returns false leaves the message to DefWindowProcA, and whatever it put in result is
  // dropped.
  if (g_hook && g_hook(hwnd, message, wParam, lParam, &result)) return result;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

::Window Xid(HWND hwnd) { return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(hwnd)); }
// A window handle is the X window id in pointer form, so the id of another client's window can be
// handed to the layer as an HWND. The foreign-window tests rest on this.
HWND Hwnd(::Window xid) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(xid)); }

// Gives each test its own server and a window layer that starts and ends with it. The order
// matters at both ends: DISPLAY is set before the test makes its first layer call, and the layer
// is closed before the base fixture is torn down.
class LayerTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so this one has to stop
    // by itself before it asks for the server's display.
    if (HasFatalFailure()) return;
    // The last argument lets this replace the value an earlier test left in the environment.
    setenv("DISPLAY", server().display().c_str(), 1);
    g_log.clear();
    g_hook = nullptr;
  }
  void TearDown() override {
    // Hooks capture locals of the test body by reference, and those are gone by now. The hook is
    // dropped first, so that a message sent while the layer closes cannot reach them.
    g_hook = nullptr;
    user::CloseWindowLayer();
    XvfbTest::TearDown();
  }

  // A null background registers the class without a brush. The assertion leaves only this helper
  // when it fails: the test goes on, and notices at the latest when it checks the window it
  // creates.
  void Register(const char* name, UINT style = 0, HBRUSH background = nullptr) {
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = RecordingProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    ASSERT_NE(RegisterClassA(&wc), 0);
  }

  // The tests take w and h as the size of the client area: a window made with 300 x 200 is
  // expected to report a client rectangle of 300 x 200, with nothing taken off for a caption or
  // border.
  HWND Create(const char* cls, DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
              DWORD exStyle = 0) {
    return CreateWindowExA(exStyle, cls, "test", style, x, y, w, h, parent, nullptr, nullptr,
                           nullptr);
  }

  // Dispatches whatever comes until `done` holds or the time is up.
  bool PumpUntil(const std::function<bool()>& done, int ms = 2000) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto late = [&] {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      // The nanosecond difference may be negative, and the sum still comes out right. From 1.9 s
      // to 3.1 s it is 2 * 1000 - 800 = 1200 ms.
      return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= ms;
    };
    for (;;) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        // Checked after each message, so a test sees the state just after the one that fulfilled
        // its condition, with later ones still queued. The time is checked here too, because a
        // timer with a slow handler could keep this inner loop supplied for good.
        if (done()) return true;
        if (late()) return false;
      }
      // Needed when no message came as well: some conditions look at the server instead of the
      // log, such as a child's size after its host was resized.
      if (done()) return true;
      if (late()) return false;
      // Brings the requests made on the test's own connection to the server, and waits until they
      // are carried out. The short sleep keeps the loop from spinning while the layer's events are
      // on their way.
      XSync(x(), False);
      SleepMs(2);
    }
  }
  // The condition is never met, so this runs for the full time. It serves to show that something
  // does not happen: a count of 0 means little until the message has had time to come. A slow
  // handler can make it run over by the length of one dispatch.
  void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
  }

  // A null hwnd counts the message for all windows. The count covers what has been logged since
  // g_log was last cleared.
  static int Count(UINT message, HWND hwnd = nullptr) {
    int n = 0;
    for (const Logged& l : g_log) n += l.message == message && (!hwnd || l.hwnd == hwnd);
    return n;
  }
  static const Logged* Last(UINT message) {
    // Searches from the newest entry back and returns null when there is none. The result points
    // into g_log, so it must be used before another message is logged or the log is cleared.
    for (auto it = g_log.rbegin(); it != g_log.rend(); ++it)
      if (it->message == message) return &*it;
    return nullptr;
  }
  // The order in which the given messages were seen.
  static std::vector<UINT> Order(const std::vector<UINT>& of) {
    // The argument serves as a filter and its own order has no effect. Repeats are kept: two
    // WM_SIZE and then a WM_PAINT in the log give three entries, not two.
    std::vector<UINT> out;
    for (const Logged& l : g_log)
      for (UINT m : of)
        if (l.message == m) out.push_back(m);
    return out;
  }

  // Shows the window and waits for its first paint.
  void ShowAndPaint(HWND hwnd) {
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    // UpdateWindow may come too early for a paint, as the server has yet to map the window, hence
    // the wait. A paint of this window already in the log also satisfies it. As in Register, a
    // failure here leaves only the helper.
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_PAINT, hwnd) > 0; })) << "never painted";
  }
};

// ---- creation, showing, size ---------------------------------------------------

TEST_F(LayerTest, CreateKnowsTheSizeAndTheFirstSizeMessageComesBeforeTheFirstPaint) {
  Register("order");
  HWND hwnd = Create("order", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200);
  ASSERT_NE(hwnd, nullptr);
  const Logged* create = Last(WM_CREATE);
  ASSERT_NE(create, nullptr);
  // This rectangle was recorded on entry to WM_CREATE, so the size has to be known before the
  // window is shown and without a WM_SIZE having told it.
  EXPECT_EQ(create->client.right, 300);
  EXPECT_EQ(create->client.bottom, 200);
  EXPECT_EQ(Count(WM_SIZE), 0) << "no size message before the window is shown";

  ShowAndPaint(hwnd);
  // WM_PAINT precedes WM_ERASEBKGND because it is logged on entry, and the erase is sent from
  // within its handling, by the BeginPaint of DefWindowProcA.
  EXPECT_EQ(Order({WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW, WM_SIZE, WM_ERASEBKGND, WM_PAINT}),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW, WM_SIZE, WM_PAINT,
                               WM_ERASEBKGND}));
  const Logged* size = Last(WM_SIZE);
  EXPECT_EQ(size->wParam, static_cast<WPARAM>(SIZE_RESTORED));
  EXPECT_EQ(LOWORD(size->lParam), 300);
  EXPECT_EQ(HIWORD(size->lParam), 200);
  // Painted once, then validated by DefWindowProcA's BeginPaint.
  PumpFor(150);
  EXPECT_EQ(Count(WM_PAINT), 1);
  EXPECT_EQ(Count(WM_SIZE), 1);

  FoundWindow f = Describe(x(), Xid(hwnd));
  EXPECT_TRUE(f.mapped);
  EXPECT_EQ(f.width, 300);
  EXPECT_EQ(f.height, 200);
}

// What the window manager reads off a top-level window: a resizable one has
// no size limits, a fixed-size one the one size as both; one without an
// owner is NORMAL, an owned one a DIALOG kept above its owner.
TEST_F(LayerTest, SizeHintsAndWindowTypesAreTheWindowManagersToRead) {
  Register("plain");
  HWND resizable = Create("plain", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  HWND fixed = Create("plain", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 10, 10, 240, 130);
  // Without WS_CHILD the parent argument names an owner, and the window stays top-level. The
  // dialog type and the transient-for hint checked below both follow from that.
  HWND owned = Create("plain", WS_OVERLAPPED | WS_CAPTION, 20, 20, 100, 80, resizable);
  ASSERT_TRUE(resizable && fixed && owned);
  PumpFor(50);  // what the layer sent reaches the server
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x(), Xid(resizable), &hints, &supplied));
  EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), 0) << std::hex << hints.flags;
  // Cleared so that nothing read from the resizable window can pass for a hint of the fixed one.
  hints = XSizeHints{};
  ASSERT_TRUE(XGetWMNormalHints(x(), Xid(fixed), &hints, &supplied));
  EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize) << std::hex << hints.flags;
  EXPECT_EQ(hints.min_width, 240);
  EXPECT_EQ(hints.max_width, 240);
  EXPECT_EQ(hints.min_height, 130);
  EXPECT_EQ(hints.max_height, 130);
  const std::vector<std::string> normal{"_NET_WM_WINDOW_TYPE_NORMAL"};
  const std::vector<std::string> dialog{"_NET_WM_WINDOW_TYPE_DIALOG"};
  EXPECT_EQ(test::AtomListProperty(x(), Xid(resizable), "_NET_WM_WINDOW_TYPE"), normal);
  EXPECT_EQ(test::AtomListProperty(x(), Xid(fixed), "_NET_WM_WINDOW_TYPE"), normal);
  EXPECT_EQ(test::AtomListProperty(x(), Xid(owned), "_NET_WM_WINDOW_TYPE"), dialog);
  ::Window transientFor = 0;
  ASSERT_TRUE(XGetTransientForHint(x(), Xid(owned), &transientFor));
  EXPECT_EQ(transientFor, Xid(resizable));
}

// Checks bounds only: the window is of a useful size and lies wholly on the 1024 x 768 screen. The
// exact rule, three quarters of the primary monitor and centred, is checked further down, where
// monitors of several sizes are set up.
TEST_F(LayerTest, DefaultSizeFitsThePrimaryMonitor) {
  Register("default");
  HWND hwnd = Create("default", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                     CW_USEDEFAULT);
  RECT r;
  ASSERT_TRUE(GetClientRect(hwnd, &r));
  EXPECT_GT(r.right, 100);
  EXPECT_GT(r.bottom, 100);
  EXPECT_LE(r.right, 1024);
  EXPECT_LE(r.bottom, 768);
  FoundWindow f = Describe(x(), Xid(hwnd));
  EXPECT_GE(f.x, 0);
  EXPECT_GE(f.y, 0);
  EXPECT_LE(f.x + f.width, 1024);
  EXPECT_LE(f.y + f.height, 768);
}

TEST_F(LayerTest, ResizeSendsSizeAndRedrawsAsTheClassAsks) {
  struct Case {
    UINT style;
    RECT expectedPaint;  // after growing 200x100 to 260x100
  };
  const Case cases[] = {
      {CS_HREDRAW | CS_VREDRAW, {0, 0, 260, 100}},  // everything again
      {0, {200, 0, 260, 100}},                      // only the uncovered strip
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    g_log.clear();
    // Both classes are registered with the same running layer, so each style gets a name of its
    // own.
    const char* name = c.style ? "redraw" : "keep";
    Register(name, c.style);
    HWND hwnd = Create(name, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100);
    ShowAndPaint(hwnd);
    RECT paint{};
    // Handles WM_PAINT itself, since rcPaint can only be had from BeginPaint, and that call also
    // takes the update region away. Left to DefWindowProcA, the rectangle would be used up before
    // the test saw it.
    g_hook = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
      if (h != hwnd || m != WM_PAINT) return false;
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      paint = ps.rcPaint;
      EndPaint(h, &ps);
      return true;
    };
    // Drops the messages of the first showing, so that the size and paint found below come from
    // the resize.
    g_log.clear();
    // Resized through the test's connection, as a window manager would do it, so the layer learns
    // of it from the server. Growing from 200 to 260 uncovers the columns 200 to 259, the strip
    // the second case expects.
    XResizeWindow(x(), Xid(hwnd), 260, 100);
    XSync(x(), False);
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_PAINT, hwnd) > 0; }));
    EXPECT_EQ(Order({WM_SIZE, WM_PAINT}), (std::vector<UINT>{WM_SIZE, WM_PAINT}));
    EXPECT_EQ(LOWORD(Last(WM_SIZE)->lParam), 260);
    EXPECT_EQ(paint.left, c.expectedPaint.left);
    EXPECT_EQ(paint.top, c.expectedPaint.top);
    EXPECT_EQ(paint.right, c.expectedPaint.right);
    EXPECT_EQ(paint.bottom, c.expectedPaint.bottom);
    // The hook refers to hwnd and paint of this round of the loop, so it has to go before the
    // window is destroyed and they leave scope.
    g_hook = nullptr;
    DestroyWindow(hwnd);
  }
}

// ---- paint and timers -----------------------------------------------------------

TEST_F(LayerTest, PostedBeforePaintBeforeTimer) {
  Register("prio");
  HWND hwnd = Create("prio", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  ShowAndPaint(hwnd);
  ASSERT_NE(SetTimer(hwnd, 7, 10, nullptr), 0u);
  SleepMs(40);  // the timer is due
  // With the timer overdue, the paint and the posted message are added before anything is fetched.
  // All three are then pending at once, and the order below is one of priority, not of arrival:
  // what was posted last comes first.
  InvalidateRect(hwnd, nullptr, FALSE);
  PostMessageA(hwnd, WM_USER, 0, 0);
  g_log.clear();
  MSG msg;
  std::vector<UINT> order;
  for (int i = 0; i < 3 && GetMessageA(&msg, nullptr, 0, 0); ++i) {
    order.push_back(msg.message);
    // The dispatch is needed to get past the paint: default handling validates the window. Were it
    // left invalid, the next call could return WM_PAINT again in place of the timer.
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER}));
  // msg still holds the third message fetched, so this is the id given to SetTimer.
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(LayerTest, SlowFramesDropTicksAndAnIdleLoopSleeps) {
  Register("slow");
  HWND hwnd = Create("slow", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  ShowAndPaint(hwnd);
  ASSERT_NE(SetTimer(hwnd, 1, 20, nullptr), 0u);
  g_hook = [](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_TIMER) SleepMs(100);  // a frame five periods long
    return m == WM_TIMER;
  };
  g_log.clear();
  PumpFor(600);
  // The 20 ms timer falls due some 30 times in 600 ms, but each handled tick sleeps for 100 ms,
  // which leaves room for about six. The bounds allow for a busy machine.
  int ticks = Count(WM_TIMER);
  EXPECT_GE(ticks, 3);
  EXPECT_LE(ticks, 7) << "ticks were queued up instead of dropped";

  // Waiting in GetMessageA for a 100 ms timer costs next to no CPU.
  g_hook = nullptr;
  // The same window and id change the running timer to 100 ms and do not add a second one.
  SetTimer(hwnd, 1, 100, nullptr);
  timespec cpu0, cpu1;
  // This clock counts the CPU time of the process, so time spent asleep does not show. Five ticks
  // take about half a second of waiting, of which less than 100 ms may be spent computing.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  MSG msg;
  int got = 0;
  while (got < 5 && GetMessageA(&msg, nullptr, 0, 0)) {
    got += msg.message == WM_TIMER;
    DispatchMessageA(&msg);
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
  EXPECT_LT(cpuMs, 100.0) << "the message loop spins";
}

TEST_F(LayerTest, NoPaintWhileUnmappedOrMinimizedAndTheUpdateIsKept) {
  Register("hidden");
  HWND hwnd = Create("hidden", WS_OVERLAPPEDWINDOW, 0, 0, 120, 90);
  ShowAndPaint(hwnd);

  // Unmapped behind our back (as a window manager does).
  XUnmapWindow(x(), Xid(hwnd));
  XSync(x(), False);
  // Gives the layer time to hear that the window was unmapped. Without it the invalidation below
  // could still be painted as if the window were showing.
  PumpFor(100);
  g_log.clear();
  InvalidateRect(hwnd, nullptr, TRUE);
  PumpFor(200);
  EXPECT_EQ(Count(WM_PAINT), 0);
  XMapWindow(x(), Xid(hwnd));
  XSync(x(), False);
  EXPECT_TRUE(PumpUntil([&] { return Count(WM_PAINT) > 0; })) << "not painted once mapped";

  // Minimized: WM_STATE says so. The client area is 0 x 0 until restored.
  Atom wmState = XInternAtom(x(), "WM_STATE", False);
  // Xlib takes property data of format 32 as an array of long, even where long has 64 bits, so a
  // 32-bit element type would be misread. The second element is the icon window, here none.
  long iconic[2] = {IconicState, 0};
  g_log.clear();
  // The test plays the window manager, which is the one to set WM_STATE. The layer is expected to
  // take the change of this property for minimizing, with the X window still mapped.
  XChangeProperty(x(), Xid(hwnd), wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(iconic), 2);
  XSync(x(), False);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_SIZE) > 0; }));
  EXPECT_EQ(Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
  EXPECT_EQ(Last(WM_SIZE)->lParam, 0);
  InvalidateRect(hwnd, nullptr, TRUE);
  PumpFor(200);
  EXPECT_EQ(Count(WM_PAINT), 0);

  long normal[2] = {NormalState, 0};
  XChangeProperty(x(), Xid(hwnd), wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(normal), 2);
  XSync(x(), False);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_PAINT) > 0; }));
  // The log was not cleared after minimizing, so the first WM_SIZE is the minimized one and the
  // second the restored one. The paint comes last and is for the update kept since InvalidateRect,
  // by which time the client area has its size back.
  EXPECT_EQ(Order({WM_SIZE, WM_PAINT}), (std::vector<UINT>{WM_SIZE, WM_SIZE, WM_PAINT}));
  EXPECT_EQ(Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_RESTORED));
  EXPECT_EQ(LOWORD(Last(WM_SIZE)->lParam), 120);
  EXPECT_EQ(Last(WM_PAINT)->client.right, 120);
}

// A window of another client laid over `x, y, w, h` of the root.
::Window Cover(Display* dpy, int x, int y, int w, int h) {
  XSetWindowAttributes attrs{};
  // Keeps a window manager from moving, framing or delaying the cover, so it lies exactly where
  // the test puts it.
  attrs.override_redirect = True;
  ::Window cover = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &attrs);
  // Raised to the top of the stack and synced, so the server has the cover in place on return. The
  // layer hears of it only when it next reads its events, so callers pump before they rely on it.
  // The caller destroys the window.
  XMapRaised(dpy, cover);
  XSync(dpy, False);
  return cover;
}

TEST_F(LayerTest, NoPaintWhileCoveredWholeAndAPaintAtOnceWhenAPartShows) {
  Register("covered");
  HWND hwnd = Create("covered", WS_OVERLAPPEDWINDOW, 20, 20, 120, 90);
  ShowAndPaint(hwnd);
  ::Window cover = Cover(x(), 0, 0, 300, 300);
  PumpFor(100);
  g_log.clear();
  InvalidateRect(hwnd, nullptr, TRUE);
  PumpFor(200);
  EXPECT_EQ(Count(WM_PAINT), 0) << "painted while nothing of it shows";

  // A strip of it shows: painted without waiting for anything else.
  XMoveWindow(x(), cover, 0, 30);
  // The window covers rows 20 to 109 and the cover now begins at row 30, so rows 20 to 29 show.
  // The wait is a short 200 ms because the kept update has to be painted on the news of the change
  // itself.
  XSync(x(), False);
  EXPECT_TRUE(PumpUntil([&] { return Count(WM_PAINT) > 0; }, 200))
      << "not painted once a part shows";
  XDestroyWindow(x(), cover);
}

TEST_F(LayerTest, AWindowInAForeignHostDropsItsTicksWhileTheHostIsCoveredWhole) {
  ::Window host = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 10, 10, 160, 120, 0, 0, 0);
  XMapWindow(x(), host);
  XSync(x(), False);
  Register("preview");
  HWND child = Create("preview", WS_CHILD | WS_VISIBLE, 0, 0, 160, 120, Hwnd(host));
  ShowAndPaint(child);
  ASSERT_NE(SetTimer(child, 1, 20, nullptr), 0u);
  ::Window cover = Cover(x(), 0, 0, 300, 300);
  // Ticks that arrive before the layer has noticed the cover are allowed, so they are let through
  // and cleared. In the 300 ms after that a 20 ms timer would have come due about 15 times.
  PumpFor(100);
  g_log.clear();
  PumpFor(300);
  EXPECT_EQ(Count(WM_TIMER), 0) << "ticks went to a window nobody can see";

  // The host spans 10 to 170 across and 10 to 130 down, so a cover that starts at 100, 100
  // overlaps it in the lower right 70 x 30 only, and the timer has to reach the child again.
  XMoveWindow(x(), cover, 100, 100);  // a corner of the host shows
  XSync(x(), False);
  EXPECT_TRUE(PumpUntil([] { return Count(WM_TIMER) > 0; }, 200)) << "the ticks did not come back";
  XDestroyWindow(x(), cover);
  XDestroyWindow(x(), host);
}

// ---- closing and destruction ----------------------------------------------------

TEST_F(LayerTest, CloseBoxIsWmCloseAndDestructionGoesParentChildChildParent) {
  Register("closing");
  HWND parent = Create("closing", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200);
  HWND child = Create("closing", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, parent);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), parent);
  ShowAndPaint(parent);
  g_log.clear();
  SendDeleteWindow(x(), Xid(parent));
  ASSERT_TRUE(PumpUntil([] { return Count(WM_NCDESTROY) == 2; }));
  // Pairs of window and message, since Order() does not tell which window a message went to, and
  // that is the point here.
  std::vector<std::pair<HWND, UINT>> seen;
  for (const Logged& l : g_log)
    if (l.message == WM_CLOSE || l.message == WM_DESTROY || l.message == WM_NCDESTROY)
      seen.emplace_back(l.hwnd, l.message);
  // WM_DESTROY goes down the tree, so a parent gets it while its child still exists. WM_NCDESTROY
  // comes back up, so the parent's is the last message of all, and the wait above for two of them
  // sees the whole sequence.
  EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{{parent, WM_CLOSE},
                                                       {parent, WM_DESTROY},
                                                       {child, WM_DESTROY},
                                                       {child, WM_NCDESTROY},
                                                       {parent, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  XWindowAttributes attrs;
  // Asking about a destroyed window raises an X error, and Xlib's default handler would end the
  // process. The trap turns it into a failed call.
  XErrorTrap trap(x());
  EXPECT_FALSE(XGetWindowAttributes(x(), Xid(parent), &attrs)) << "the X window is left";
}

// ---- foreign windows -------------------------------------------------------------

TEST_F(LayerTest, ChildOfAForeignWindowFollowsItsSizeLeavesItsInputAndDiesWithIt) {
  ::Window host = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 0, 0, 152, 112, 0, 0, 0);
  // The host selects keys and clicks, as a program showing a preview would. X passes such an event
  // up from a child window only if nobody has selected it there.
  XSelectInput(x(), host, ButtonPressMask | KeyPressMask);
  XMapWindow(x(), host);
  XSync(x(), False);
  Register("preview");
  ASSERT_TRUE(IsWindow(Hwnd(host)));
  RECT hostRect;
  ASSERT_TRUE(GetClientRect(Hwnd(host), &hostRect));
  EXPECT_EQ(hostRect.right, 152);
  EXPECT_EQ(hostRect.bottom, 112);
  HWND child = Create("preview", WS_CHILD | WS_VISIBLE, 0, 0, 152, 112, Hwnd(host));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), Hwnd(host));

  ::Window root, parent, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(x(), Xid(child), &root, &parent, &children, &count);
  // The list belongs to the caller and is null for a window without children.
  if (children) XFree(children);
  EXPECT_EQ(parent, host);
  XWindowAttributes attrs;
  XGetWindowAttributes(x(), Xid(child), &attrs);
  // all_event_masks joins what all clients have selected on the window, so a zero here shows that
  // the layer selected none of these three, not just that the test did not.
  EXPECT_EQ(attrs.all_event_masks & (KeyPressMask | ButtonPressMask | PointerMotionMask), 0)
      << "the host would lose its key presses and clicks";

  ShowAndPaint(child);
  g_log.clear();
  XResizeWindow(x(), host, 300, 220);
  XSync(x(), False);
  ASSERT_TRUE(PumpUntil([] { return Count(WM_SIZE) > 0; }));
  EXPECT_EQ(LOWORD(Last(WM_SIZE)->lParam), 300);
  EXPECT_EQ(HIWORD(Last(WM_SIZE)->lParam), 220);
  // The layer's resize reaches the server on its own connection: another
  // client sees it after the server has read it, not at once.
  EXPECT_TRUE(PumpUntil([&] {
    FoundWindow f = Describe(x(), Xid(child));
    return f.width == 300 && f.height == 220;
  }, 1000)) << "the child does not follow the host's size on the server";

  // The server destroys the child along with its host. The layer has made no call of its own, so
  // it must notice this from the event and still send WM_DESTROY and forget the handle.
  XDestroyWindow(x(), host);
  XSync(x(), False);
  EXPECT_TRUE(PumpUntil([] { return Count(WM_DESTROY) > 0; }, 1000));
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(LayerTest, ForeignIdsAreCheckedOnTheServerWithoutHarm) {
  ::Window other = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 5, 5, 77, 33, 0, 0, 0);
  // The window was made on the test's connection and is looked up on the layer's. Without the sync
  // the server might not have created it yet.
  XSync(x(), False);
  EXPECT_TRUE(IsWindow(Hwnd(other)));
  for (std::uintptr_t bogus : {std::uintptr_t{0}, std::uintptr_t{0x1234567},
                               std::uintptr_t{0x7FFFFFFF}, ~std::uintptr_t{0}}) {
    SCOPED_TRACE(bogus);
    HWND h = reinterpret_cast<HWND>(bogus);
    EXPECT_FALSE(IsWindow(h));
    RECT r{1, 2, 3, 4};
    EXPECT_FALSE(GetClientRect(h, &r));
    // This class was never registered, so the call has two reasons to fail. The one with the
    // registered class after the loop has the bad parent alone to fail on.
    EXPECT_EQ(CreateWindowExA(0, "nothing", "", WS_CHILD, 0, 0, 1, 1, h, nullptr, nullptr,
                              nullptr),
              nullptr);
  }
  Register("exists");
  EXPECT_EQ(Create("exists", WS_CHILD, 0, 0, 10, 10, reinterpret_cast<HWND>(0x1234567)),
            nullptr);
  RECT r;
  ASSERT_TRUE(GetClientRect(Hwnd(other), &r));
  EXPECT_EQ(r.right, 77);
  EXPECT_EQ(r.bottom, 33);
}

TEST_F(LayerTest, FindWindowMatchesClassAndTitleOfAnyProcess) {
  // A window of another client: class "WindowsScreenSaverClass", title given
  // only as UTF-8; and one titled in STRING (Latin-1) alone.
  ::Window saver = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 0, 0, 10, 10, 0, 0, 0);
  XClassHint hint{const_cast<char*>("other"), const_cast<char*>("WindowsScreenSaverClass")};
  XSetClassHint(x(), saver, &hint);
  const char utf8Title[] = "\xE5\xA4\xB1\xE6\x95\x97";  // 失敗
  // The title has two characters of three bytes each, hence the length of 6. No WM_NAME is set on
  // this window, so the lookup has to read this property.
  XChangeProperty(x(), saver, XInternAtom(x(), "_NET_WM_NAME", False),
                  XInternAtom(x(), "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8Title), 6);
  ::Window plain = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 0, 0, 10, 10, 0, 0, 0);
  XSetClassHint(x(), plain, &hint);
  XStoreName(x(), plain, "Screen Saver");
  XSync(x(), False);

  // The same title is given as four bytes here and stands as six bytes of UTF-8 on the window, so
  // a match needs a conversion between the two encodings.
  EXPECT_EQ(FindWindowA("WindowsScreenSaverClass", "\x8e\xb8\x94\x73"), Hwnd(saver));
  EXPECT_EQ(FindWindowA("WindowsScreenSaverClass", "Screen Saver"), Hwnd(plain));
  EXPECT_EQ(FindWindowA(nullptr, "Screen Saver"), Hwnd(plain));
  EXPECT_EQ(FindWindowA("WindowsScreenSaverClass", "Preview"), nullptr);
  EXPECT_EQ(FindWindowA("other", "Screen Saver"), nullptr) << "the instance is not the class";

  Register("mine");
  HWND mine = CreateWindowExA(0, "mine", "\x83\x50\x83\x8b", WS_POPUP, 0, 0, 5, 5, nullptr,
                              nullptr, nullptr, nullptr);
  EXPECT_EQ(FindWindowA("MINE", "\x83\x50\x83\x8b"), mine) << "class names ignore case";
}

TEST_F(LayerTest, FindWindowLooksOnlyAtTopLevelInputOutputWindows) {
  ::Window root = DefaultRootWindow(x());
  // Gives every candidate the class and title searched for, so that only its kind and its place in
  // the window tree can decide whether it is found.
  auto name = [&](::Window w) {
    XClassHint hint{const_cast<char*>("other"), const_cast<char*>("WindowsScreenSaverClass")};
    XSetClassHint(x(), w, &hint);
    XStoreName(x(), w, "Screen Saver");
  };
  // Inside an ordinary window of another client, and input-only: neither can
  // be a top-level window of a program.
  ::Window holder = XCreateSimpleWindow(x(), root, 0, 0, 50, 50, 0, 0, 0);
  XClassHint holderHint{const_cast<char*>("other"), const_cast<char*>("Holder")};
  XSetClassHint(x(), holder, &holderHint);
  name(XCreateSimpleWindow(x(), holder, 0, 0, 10, 10, 0, 0, 0));
  name(XCreateWindow(x(), root, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr));
  XSync(x(), False);
  EXPECT_EQ(FindWindowA("WindowsScreenSaverClass", "Screen Saver"), nullptr);

  // A window manager's frame (no class, no WM_STATE) holding a client window
  // (WM_STATE): the client is top-level.
  ::Window frame = XCreateSimpleWindow(x(), root, 0, 0, 60, 60, 0, 0, 0);
  ::Window client = XCreateSimpleWindow(x(), frame, 0, 20, 60, 40, 0, 0, 0);
  name(client);
  Atom wmState = XInternAtom(x(), "WM_STATE", False);
  long state[2] = {NormalState, 0};
  XChangeProperty(x(), client, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(state), 2);
  XSync(x(), False);
  // The two windows refused above still exist under the same name, so this also shows that they
  // are passed over in favour of the client inside the frame.
  EXPECT_EQ(FindWindowA("WindowsScreenSaverClass", "Screen Saver"), Hwnd(client));
}

// ---- monitors --------------------------------------------------------------------

TEST_F(LayerTest, ScreenMetricsArePrimaryMonitorOrWholeScreen) {
  RECT r;
  // No monitor has been defined by the test yet, so this is the size of the whole screen.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  ASSERT_TRUE(user::GetPrimaryMonitorRect(&r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 1024);

  // Two monitors side by side, the right one primary.
  ::Window root = DefaultRootWindow(x());
  XRRMonitorInfo* m = XRRAllocateMonitor(x(), 0);
  m->name = XInternAtom(x(), "LEFT", False);
  m->x = 0;
  m->y = 0;
  m->width = 600;
  m->height = 768;
  m->mwidth = 160;
  m->mheight = 200;
  m->primary = False;
  XRRSetMonitor(x(), root, m);
  // The structure is reused, since each XRRSetMonitor sends the values it holds at the time. What
  // is not set again, such as y, carries over from the left monitor.
  m->name = XInternAtom(x(), "RIGHT", False);
  m->x = 600;
  m->width = 424;
  m->height = 700;
  m->primary = True;
  XRRSetMonitor(x(), root, m);
  XRRFreeMonitors(m);
  // The layer asks on its own connection, so both monitors must have reached the server before the
  // metrics are read.
  XSync(x(), False);

  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 424);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 700);
  ASSERT_TRUE(user::GetPrimaryMonitorRect(&r));
  // The rectangle is in screen coordinates, so it starts at 600 and ends at 600 + 424 = 1024,
  // while the metrics above give just the size.
  EXPECT_EQ(r.left, 600);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 700);
}

TEST_F(LayerTest, WithoutAMarkedPrimaryTheMonitorAtTheOriginThenTheFirstIsPrimary) {
  struct Case {
    const char* name;
    std::vector<RECT> monitors;  // the first one takes the screen's output
    int primary;                 // marked primary, or -1
    std::vector<RECT> expected;  // primary first
  };
  const Case cases[] = {
      {"marked", {{0, 0, 600, 768}, {600, 0, 1024, 700}}, 1,
       {{600, 0, 1024, 700}, {0, 0, 600, 768}}},
      {"at the origin", {{600, 0, 1024, 700}, {0, 0, 600, 768}}, -1,
       {{0, 0, 600, 768}, {600, 0, 1024, 700}}},
      {"first listed", {{100, 50, 600, 768}}, -1, {{100, 50, 600, 768}}},
  };
  Register("plain");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.monitors.size(); ++i) {
      const RECT& r = c.monitors[i];
      // The case's name is part of the monitor's, as in "M0marked", so no two cases share one. The
      // loop at the end builds the same names again to delete them, so both must be changed
      // together.
      std::string name = "M";
      name += std::to_string(i);
      name += c.name;
      SetMonitor(x(), name.c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                 static_cast<int>(i) == c.primary, i == 0);
    }
    std::vector<RECT> got = user::GetMonitorRects();
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].left, c.expected[i].left) << i;
      EXPECT_EQ(got[i].top, c.expected[i].top) << i;
      EXPECT_EQ(got[i].right, c.expected[i].right) << i;
      EXPECT_EQ(got[i].bottom, c.expected[i].bottom) << i;
    }
    const RECT& p = c.expected[0];
    int pw = p.right - p.left, ph = p.bottom - p.top;
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), pw);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), ph);
    // CW_USEDEFAULT: three quarters of the primary monitor, centred on it.
    HWND hwnd = CreateWindowExA(0, "plain", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Made on the layer's connection: this one sees it once the server has
    // read that request.
    FoundWindow f;
    WaitUntil([&] { return (f = Describe(x(), Xid(hwnd))).id != 0; }, std::chrono::seconds(2));
    EXPECT_EQ(f.width, pw * 3 / 4);
    // For the "marked" case the primary is 424 x 700 at 600, 0. The width is 318, x is 600 + (424
    // - 318) / 2 = 653, and y is (700 - 525) / 2 = 87, rounded down as integers are.
    EXPECT_EQ(f.x, p.left + (pw - pw * 3 / 4) / 2);
    EXPECT_EQ(f.y, p.top + (ph - ph * 3 / 4) / 2);
    DestroyWindow(hwnd);
    // Monitors stay on the server until deleted. Left in place, they would be counted in the next
    // case and could change which one is primary.
    for (size_t i = 0; i < c.monitors.size(); ++i) {
      std::string name = "M";
      name += std::to_string(i);
      name += c.name;
      XRRDeleteMonitor(x(), DefaultRootWindow(x()), XInternAtom(x(), name.c_str(), False));
    }
    XSync(x(), False);
  }
}

TEST_F(LayerTest, ADisplayChangeSendsOneDisplayChangeToEachTopLevelWindow) {
  Register("plain");
  HWND top = Create("plain", WS_POPUP, 0, 0, 50, 50);
  HWND child = Create("plain", WS_CHILD, 0, 0, 10, 10, top);
  ASSERT_NE(child, nullptr);
  PumpFor(100);
  g_log.clear();
  // A primary monitor comes: SM_CXSCREEN and SM_CYSCREEN change.
  SetMonitor(x(), "LEFT", 0, 0, 600, 700, true, true);
  EXPECT_TRUE(PumpUntil([] { return Count(WM_DISPLAYCHANGE) > 0; }));
  // One change of the display may reach the layer as several events. The extra time lets a second
  // WM_DISPLAYCHANGE show up before the count is taken.
  PumpFor(200);
  EXPECT_EQ(Count(WM_DISPLAYCHANGE, top), 1);
  EXPECT_EQ(Count(WM_DISPLAYCHANGE, child), 0);
  const Logged* change = Last(WM_DISPLAYCHANGE);
  ASSERT_NE(change, nullptr);
  // wParam carries the colour depth in bits per pixel, and lParam the new width and height of the
  // primary monitor, not of the whole screen.
  EXPECT_EQ(change->wParam, 24u);
  EXPECT_EQ(change->lParam, MAKELPARAM(600, 700));

  // The same monitor set again: the root hears of it, nothing changed.
  g_log.clear();
  SetMonitor(x(), "LEFT", 0, 0, 600, 700, true, true);
  PumpFor(300);
  EXPECT_EQ(Count(WM_DISPLAYCHANGE), 0);
}

// ---- the full-screen popup ---------------------------------------------------------

// While it holds the keyboard grab, keys are its own wherever another client
// puts the focus: it stays active. Unmapped by another client, its grabs go
// and so does its activation.
TEST_F(LayerTest, TopmostPopupGrabsInputAndLosingTheGrabNotTheFocusDeactivates) {
  Register("saver");
  HWND hwnd = Create("saver", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr, WS_EX_TOPMOST);
  ASSERT_NE(hwnd, nullptr);
  XWindowAttributes attrs;
  XGetWindowAttributes(x(), Xid(hwnd), &attrs);
  // An override-redirect window is left alone by window managers, so the popup covers the screen
  // without a frame. It also gets no focus from one, which is why it takes grabs.
  EXPECT_TRUE(attrs.override_redirect);
  ASSERT_TRUE(PumpUntil([] { return Count(WM_ACTIVATEAPP) > 0; }));
  EXPECT_EQ(Last(WM_ACTIVATEAPP)->wParam, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(Last(WM_ACTIVATE)->wParam, static_cast<WPARAM>(WA_ACTIVE));
  EXPECT_EQ(GetForegroundWindow(), hwnd);

  ::Window probe = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(x(), probe);
  XSync(x(), False);
  // The probe belongs to another client than the popup, and the server answers AlreadyGrabbed only
  // while a different client holds the grab. This shows the layer's grabs from outside.
  EXPECT_EQ(XGrabKeyboard(x(), probe, True, GrabModeAsync, GrabModeAsync, CurrentTime),
            AlreadyGrabbed);
  EXPECT_EQ(XGrabPointer(x(), probe, True, 0, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime),
            AlreadyGrabbed);

  g_log.clear();
  XSetInputFocus(x(), probe, RevertToParent, CurrentTime);
  XSync(x(), False);
  PumpFor(300);
  EXPECT_EQ(Count(WM_ACTIVATEAPP), 0);
  EXPECT_EQ(Count(WM_ACTIVATE), 0);
  EXPECT_EQ(GetForegroundWindow(), hwnd);

  // The server releases a grab once its window is no longer viewable, so unmapping takes the grabs
  // from the layer without its doing. The successful grab below confirms that they are gone.
  XUnmapWindow(x(), Xid(hwnd));
  XSync(x(), False);
  ASSERT_TRUE(PumpUntil([] { return Count(WM_ACTIVATEAPP) > 0; }));
  EXPECT_EQ(Last(WM_ACTIVATEAPP)->wParam, static_cast<WPARAM>(FALSE));
  EXPECT_EQ(Last(WM_ACTIVATE)->wParam, static_cast<WPARAM>(WA_INACTIVE));
  EXPECT_EQ(XGrabKeyboard(x(), probe, True, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XUngrabKeyboard(x(), CurrentTime);
}

// ---- cursors ---------------------------------------------------------------------

// The image the pointer shows over `w` (once moved there).
struct CursorPicture {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::vector<unsigned long> pixels;
  // Compares size, hot spot and every pixel, so two pictures are equal only if the cursors look
  // and point the same.
  bool operator==(const CursorPicture&) const = default;
};

CursorPicture CursorOver(Display* dpy, ::Window w) {
  // Until the server has the pointer over it (a window just shown by
  // another connection may not be there yet for this one).
  WaitUntil(
      [&] {
        // The warp is repeated in each try, as one aimed at a window not yet mapped would not put
        // the pointer over it. The query then asks which child of the root lies under the pointer,
        // so `w` must be a top-level window and contain the point 20, 20.
        XWarpPointer(dpy, None, w, 0, 0, 0, 0, 20, 20);
        ::Window root, child;
        int rx, ry, wx, wy;
        unsigned int mask;
        return XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy,
                             &mask) &&
               child == w;
      },
      std::chrono::seconds(2));
  CursorPicture picture;
  // Without an image the picture stays 0 x 0. The caller checks that the expected one has a width,
  // so two missing images cannot pass as equal.
  if (XFixesCursorImage* image = XFixesGetCursorImage(dpy)) {
    picture = CursorPicture{image->width, image->height, image->xhot, image->yhot,
                            std::vector<unsigned long>(image->pixels,
                                                       image->pixels + image->width * image->height)};
    XFree(image);
  }
  return picture;
}

// IDC_ARROW shows the arrow XCreateFontCursor makes: the cursor theme's, at
// the size the desktop's settings ask for, or the X cursor font's where no
// theme has one.
TEST_F(LayerTest, TheArrowIsTheOneXlibWouldMake) {
  const ::Window root = DefaultRootWindow(x());
  struct Case {
    const char* name;
    std::string resources;  // the root's RESOURCE_MANAGER
  };
  const Case cases[] = {
      {"no settings", ""},
      {"a dpi", "Xft.dpi:\t192\n"},
      {"a size", "Xcursor.size:\t64\n"},
      {"a theme nobody has", "Xcursor.theme:\tno-such-theme\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read by each connection as it opens.
    XChangeProperty(x(), root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(c.resources.data()),
                    static_cast<int>(c.resources.size()));
    XSync(x(), False);
    // Opened after the property is set, as Xlib reads the resources when a connection opens. x()
    // was opened earlier and would not do as the reference.
    Display* reference = XOpenDisplay(server().display().c_str());
    ASSERT_NE(reference, nullptr);
    ::Window made = XCreateSimpleWindow(reference, DefaultRootWindow(reference), 0, 0, 100, 100,
                                        0, 0, 0);
    XDefineCursor(reference, made, XCreateFontCursor(reference, XC_left_ptr));
    XMapWindow(reference, made);
    XSync(reference, False);
    const CursorPicture expected = CursorOver(x(), made);
    ASSERT_GT(expected.width, 0);
    XDestroyWindow(reference, made);
    XCloseDisplay(reference);

    Register("arrow");
    // Placed at 200, clear of the reference window's 100 x 100 at the origin, so the pointer has
    // to move to get here and its picture is not left from before.
    HWND hwnd = Create("arrow", WS_POPUP, 200, 0, 100, 100);
    ASSERT_NE(hwnd, nullptr);
    ShowAndPaint(hwnd);
    const CursorPicture shown = CursorOver(x(), Xid(hwnd));
    EXPECT_TRUE(shown == expected) << shown.width << " x " << shown.height << " for "
                                   << expected.width << " x " << expected.height;
    // Makes the layer open a new connection in the next round and so read that round's settings.
    // The class goes with it and is registered anew.
    user::CloseWindowLayer();
  }
}

// ---- input -----------------------------------------------------------------------

TEST_F(LayerTest, KeysAndButtonsBecomeWindowsMessages) {
  Register("input");
  HWND hwnd = Create("input", WS_OVERLAPPEDWINDOW, 40, 30, 200, 150);
  ShowAndPaint(hwnd);
  auto keycode = [&](KeySym s) { return XKeysymToKeycode(x(), s); };
  auto sendKey = [&](KeySym sym, unsigned int state) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = x();
    e.xkey.window = Xid(hwnd);
    e.xkey.root = DefaultRootWindow(x());
    // Keycodes depend on the server's keyboard map, so they are looked up and not written down.
    // Modifiers travel in the state field, with no press of Shift or Alt sent.
    e.xkey.keycode = keycode(sym);
    e.xkey.state = state;
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    XSendEvent(x(), Xid(hwnd), False, KeyPressMask, &e);
  };
  auto sendButton = [&](unsigned int button, int bx, int by) {
    XEvent e{};
    e.xbutton.type = ButtonPress;
    e.xbutton.display = x();
    e.xbutton.window = Xid(hwnd);
    e.xbutton.root = DefaultRootWindow(x());
    e.xbutton.button = button;
    e.xbutton.x = bx;
    e.xbutton.y = by;
    e.xbutton.same_screen = True;
    XSendEvent(x(), Xid(hwnd), False, ButtonPressMask, &e);
  };
  struct KeyCase {
    KeySym sym;
    unsigned int state;
    UINT message;
    WPARAM vk;
  };
  // Keys give the virtual key of the key itself, so Shift changes nothing: both forms of XK_a give
  // 'A'. Alt (Mod1) turns the message into WM_SYSKEYDOWN, and F10 gives that by itself.
  const KeyCase keys[] = {
      {XK_a, 0, WM_KEYDOWN, 'A'},           {XK_a, ShiftMask, WM_KEYDOWN, 'A'},
      {XK_7, 0, WM_KEYDOWN, '7'},           {XK_Escape, 0, WM_KEYDOWN, VK_ESCAPE},
      {XK_Return, 0, WM_KEYDOWN, VK_RETURN}, {XK_space, 0, WM_KEYDOWN, VK_SPACE},
      {XK_x, Mod1Mask, WM_SYSKEYDOWN, 'X'}, {XK_F10, 0, WM_SYSKEYDOWN, VK_F10},
      {XK_Left, 0, WM_KEYDOWN, VK_LEFT},
  };
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(XKeysymToString(k.sym));
    g_log.clear();
    sendKey(k.sym, k.state);
    XSync(x(), False);
    // Waits for either kind of message, so one of the wrong kind fails at the check below and does
    // not run into the time limit.
    ASSERT_TRUE(PumpUntil([] { return Count(WM_KEYDOWN) + Count(WM_SYSKEYDOWN) > 0; }));
    const Logged* got = Last(k.message);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->wParam, k.vk);
  }
  g_log.clear();
  sendKey(XK_b, 0);
  XSync(x(), False);
  ASSERT_TRUE(PumpUntil([] { return Count(WM_CHAR) > 0; })) << "TranslateMessage made no char";
  EXPECT_EQ(Last(WM_CHAR)->wParam, static_cast<WPARAM>('b'));

  struct ButtonCase {
    unsigned int button;
    UINT message;
  };
  for (ButtonCase b : {ButtonCase{Button1, WM_LBUTTONDOWN}, ButtonCase{Button2, WM_MBUTTONDOWN},
                       ButtonCase{Button3, WM_RBUTTONDOWN}}) {
    SCOPED_TRACE(b.button);
    g_log.clear();
    sendButton(b.button, 15, 25);
    XSync(x(), False);
    ASSERT_TRUE(PumpUntil([&] { return Count(b.message) > 0; }));
    EXPECT_EQ(LOWORD(Last(b.message)->lParam), 15);
    EXPECT_EQ(HIWORD(Last(b.message)->lParam), 25);
    // WM_SETCURSOR must come before the button message, so the window can choose its cursor first.
    // Exactly one of each is expected.
    EXPECT_EQ(Order({WM_SETCURSOR, b.message}), (std::vector<UINT>{WM_SETCURSOR, b.message}));
  }
}

TEST_F(LayerTest, DoubleClicksOnlyForClassesThatAskForThem) {
  for (UINT style : {0u, static_cast<UINT>(CS_DBLCLKS)}) {
    SCOPED_TRACE(style);
    const char* name = style ? "dbl" : "single";
    Register(name, style);
    HWND hwnd = Create(name, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    ShowAndPaint(hwnd);
    g_log.clear();
    // The server times in the events, 200 ms apart, are what make this a double click, together
    // with the same button and place. Both are sent at once, so the time of arrival tells nothing.
    for (Time t : {Time{1000}, Time{1200}}) {
      XEvent e{};
      e.xbutton.type = ButtonPress;
      e.xbutton.window = Xid(hwnd);
      e.xbutton.button = Button1;
      e.xbutton.x = 10;
      e.xbutton.y = 10;
      e.xbutton.time = t;
      XSendEvent(x(), Xid(hwnd), False, ButtonPressMask, &e);
    }
    XSync(x(), False);
    // Waits for two presses of either kind, as the second one is a WM_LBUTTONDBLCLK for the class
    // with CS_DBLCLKS and a second WM_LBUTTONDOWN for the other.
    ASSERT_TRUE(PumpUntil([] { return Count(WM_LBUTTONDOWN) + Count(WM_LBUTTONDBLCLK) == 2; }));
    EXPECT_EQ(Count(WM_LBUTTONDBLCLK), style ? 1 : 0);
    DestroyWindow(hwnd);
  }
}

// ---- window DCs ------------------------------------------------------------------

TEST_F(LayerTest, BlitToAWindowShowsTheBitmapAndBeginPaintClipsToTheUpdate) {
  Register("blit");
  HWND hwnd = Create("blit", WS_OVERLAPPEDWINDOW, 50, 40, 64, 48);
  ShowAndPaint(hwnd);

  // Red left half, blue right half, larger than the window.
  HDC screen = GetDC(hwnd);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 100);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT left{0, 0, 32, 100}, right{32, 0, 100, 100};
  FillRect(memory, &left, red);
  FillRect(memory, &right, blue);
  // Copies 100 x 100 into a window of 64 x 48, and what lies outside is cut off. The pixels
  // checked below are the corners of both halves: columns 0 and 31 red, 32 and 63 blue.
  BitBlt(screen, 0, 0, 100, 100, memory, 0, 0, SRCCOPY);
  ReleaseDC(hwnd, screen);
  XSync(x(), False);
  // The drawing goes out on the layer's connection, so the loop has to run before another client
  // can capture it. Syncing x() alone would not send it.
  PumpFor(50);
  Screenshot shot = Capture(x(), Xid(hwnd));
  ASSERT_EQ(shot.width, 64);
  EXPECT_EQ(shot.Pixel(0, 0), 0xFF0000u);
  EXPECT_EQ(shot.Pixel(31, 47), 0xFF0000u);
  EXPECT_EQ(shot.Pixel(32, 0), 0x0000FFu);
  EXPECT_EQ(shot.Pixel(63, 47), 0x0000FFu);

  // A paint for a small update rectangle blits all green but shows it there only.
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  RECT all{0, 0, 100, 100};
  FillRect(memory, &all, green);
  g_hook = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (h != hwnd || m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    BitBlt(dc, 0, 0, 100, 100, memory, 0, 0, SRCCOPY);
    EndPaint(h, &ps);
    return true;
  };
  g_log.clear();
  RECT update{10, 10, 20, 20};
  InvalidateRect(hwnd, &update, FALSE);
  ASSERT_TRUE(PumpUntil([] { return Count(WM_PAINT) > 0; }));
  PumpFor(30);  // the loop sends what was drawn when it goes idle
  shot = Capture(x(), Xid(hwnd));
  EXPECT_EQ(shot.Pixel(10, 10), 0x00FF00u);
  EXPECT_EQ(shot.Pixel(19, 19), 0x00FF00u);
  EXPECT_EQ(shot.Pixel(9, 10), 0xFF0000u);
  EXPECT_EQ(shot.Pixel(20, 19), 0xFF0000u);
  // The update rectangle is 10 x 10 with its right and bottom edges outside, so exactly 100 pixels
  // may be green. Together with the four checks above this shows that nothing leaked past it.
  EXPECT_EQ(shot.CountColour(0x00FF00u), 100);

  g_hook = nullptr;
  // GDI does not delete a bitmap while it is selected into a DC, so the old one goes back before
  // the bitmap and then the DC are deleted.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  DeleteObject(red);
  DeleteObject(blue);
  DeleteObject(green);
}

TEST_F(LayerTest, OwnDcStaysOtherDcsAreFreshAndNoneLeak) {
  Register("own", CS_OWNDC);
  Register("common");
  HWND own = Create("own", WS_OVERLAPPEDWINDOW, 0, 0, 40, 40);
  HWND common = Create("common", WS_OVERLAPPEDWINDOW, 0, 0, 40, 40);
  ShowAndPaint(own);
  ShowAndPaint(common);
  // Taken once both windows are painted, so it includes the DC that `own` keeps for itself. That
  // is why destroying `own` at the end must bring it to one less.
  int before = gdi::GetObjectCounts().dcs;

  HDC a = GetDC(own);
  EXPECT_EQ(ReleaseDC(own, a), 1);
  HDC b = GetDC(own);
  EXPECT_EQ(a, b) << "CS_OWNDC gives the window its one DC";
  PAINTSTRUCT ps;
  EXPECT_EQ(BeginPaint(own, &ps), a);
  EndPaint(own, &ps);
  ReleaseDC(own, b);

  HDC c = GetDC(common);
  HDC d = GetDC(common);
  EXPECT_NE(c, d);
  EXPECT_EQ(ReleaseDC(common, c), 1);
  EXPECT_EQ(ReleaseDC(common, d), 1);
  EXPECT_EQ(ReleaseDC(common, d), 0) << "released twice";
  // Each round paints at once through UpdateWindow, and its BeginPaint takes a fresh DC. If
  // EndPaint failed to give it back, the count below would be up by three.
  for (int i = 0; i < 3; ++i) {
    InvalidateRect(common, nullptr, TRUE);
    UpdateWindow(common);
  }
  EXPECT_EQ(gdi::GetObjectCounts().dcs, before) << "window DCs leak";

  DestroyWindow(own);
  EXPECT_EQ(gdi::GetObjectCounts().dcs, before - 1) << "the own DC outlives its window";
}

TEST_F(LayerTest, ErasingPaintsTheClassBrushOrNothing) {
  struct Case {
    const char* name;
    HBRUSH brush;
    std::uint32_t after;  // what the red window shows after an erasing paint
  };
  const Case cases[] = {
      {"black", static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 0x000000u},
      {"none", nullptr, 0xFF0000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Register(c.name, 0, c.brush);
    HWND hwnd = Create(c.name, WS_OVERLAPPEDWINDOW, 0, 0, 30, 30);
    ShowAndPaint(hwnd);
    HDC dc = GetDC(hwnd);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 30, 30};
    // A colour neither case paints by itself: if the erase does nothing, the red stays, and if the
    // brush works, no red is left.
    FillRect(dc, &all, red);
    ReleaseDC(hwnd, dc);
    DeleteObject(red);
    g_log.clear();
    InvalidateRect(hwnd, nullptr, TRUE);
    ASSERT_TRUE(PumpUntil([] { return Count(WM_ERASEBKGND) > 0; }));
    PumpFor(30);
    // The window is 30 x 30, so 900 means every pixel has the expected colour.
    EXPECT_EQ(Capture(x(), Xid(hwnd)).CountColour(c.after), 900);
    DestroyWindow(hwnd);
  }
}

// ---- message box -----------------------------------------------------------------

class MessageBoxTest : public LayerTest {
 protected:
  // Runs MessageBoxA on `owner` while `drive` is called from a timer in the
  // box's own loop (with the box's window once it is mapped).
  int RunBox(HWND owner, const std::function<void(::Window box)>& drive) {
    // MessageBoxA does not return until the box is closed, so the test acts from a timer. Its
    // callback is a plain function pointer and cannot capture, which is why it finds its state in
    // statics. They are set anew on each call, and two boxes cannot be driven at a time.
    static MessageBoxTest* self;
    static std::function<void(::Window)> driver;
    static bool driven;
    self = this;
    driver = drive;
    driven = false;
    // The timer has no window, so its callback runs when the box's own loop dispatches it. It
    // tries again every 50 ms until the box is there, mapped and drawn.
    UINT_PTR id = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
      if (driven) return;
      auto boxes = WindowsOfClass(self->x(), "#32770");
      if (boxes.empty() || !Describe(self->x(), boxes[0]).mapped) return;
      // Mapped is not yet drawn: the box paints in a later turn of its loop.
      if (Capture(self->x(), boxes[0]).CountColour(0xFFFFFFu) == 0) return;
      // Set before the driver runs, so it is called once per box however many ticks follow.
      driven = true;
      driver(boxes[0]);
      XSync(self->x(), False);
    });
    int result = MessageBoxA(owner, "\x83\x5e\x83\x43\x83\x7d\x81\x5b\x8e\xb8\x94\x73\x81\x49",
                             "\x8e\xb8\x94\x73", MB_ICONWARNING | MB_OK);
    // The timer belongs to no window, so nothing else ends it. Left running, it would call the
    // driver's callback again from later loops.
    KillTimer(nullptr, id);
    return result;
  }
};

TEST_F(MessageBoxTest, ReturnEscapeClickOrCloseBoxEndItWithOk) {
  Register("owner");
  HWND owner = Create("owner", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200);
  ShowAndPaint(owner);
  auto key = [&](KeySym sym) {
    // sym is copied, because key() has returned by the time the box calls this and its parameter
    // is gone.
    return [&, sym](::Window box) {
      XEvent e{};
      e.xkey.type = KeyPress;
      e.xkey.window = box;
      e.xkey.keycode = XKeysymToKeycode(x(), sym);
      XSendEvent(x(), box, False, KeyPressMask, &e);
    };
  };
  auto click = [&](::Window box) {
    FoundWindow f = Describe(x(), box);
    // Sends the press and then the release at the same point, a whole click on the button. The
    // point is half the width across and 29 pixels above the bottom edge, so it moves with the
    // size of the box.
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent e{};
      e.xbutton.type = type;
      e.xbutton.window = box;
      e.xbutton.button = Button1;
      e.xbutton.x = f.width / 2;  // the OK button sits at the bottom, centred
      e.xbutton.y = f.height - 16 - 13;
      XSendEvent(x(), box, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
  };
  auto closeBox = [&](::Window box) { SendDeleteWindow(x(), box); };
  std::vector<std::pair<const char*, std::function<void(::Window)>>> ways = {
      {"Return", key(XK_Return)}, {"Escape", key(XK_Escape)}, {"click", click},
      {"close box", closeBox}};
  for (auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RunBox(owner, way), IDOK);
    // The box is destroyed on the layer's own connection; this one sees it
    // once the server has read that request.
    EXPECT_TRUE(WaitUntil([&] { return WindowsOfClass(x(), "#32770").empty(); },
                          std::chrono::seconds(2)))
        << "the box is left on the screen";
  }
}

TEST_F(MessageBoxTest, ShowsCaptionTextAndMarkWhileTheOwnersTimerRunsAndItsInputWaits) {
  Register("owner");
  HWND owner = Create("owner", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200);
  ShowAndPaint(owner);
  ASSERT_NE(SetTimer(owner, 1, 20, nullptr), 0u);
  g_log.clear();
  std::string title;
  Screenshot shot;
  int ticksWhileOpen = 0;
  RunBox(owner, [&](::Window box) {
    title = StringProperty(x(), box, "_NET_WM_NAME");
    shot = Capture(x(), box);
    // A key for the owner is refused while the box is open.
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.window = Xid(owner);
    e.xkey.keycode = XKeysymToKeycode(x(), XK_a);
    // Sent before the request to close and on the same connection, so the server passes the key on
    // first. Its absence from the log then means it was refused, not that it came too late.
    XSendEvent(x(), Xid(owner), False, KeyPressMask, &e);
    XSync(x(), False);
    SleepMs(60);
    SendDeleteWindow(x(), box);
  });
  // The log was cleared just before the box and nothing is pumped outside it, so the ticks counted
  // here were dispatched by the box's own loop.
  ticksWhileOpen = Count(WM_TIMER, owner);
  EXPECT_EQ(title, "\xE5\xA4\xB1\xE6\x95\x97");  // 失敗
  EXPECT_GT(ticksWhileOpen, 0) << "the owner's timer stopped while the box was open";
  EXPECT_EQ(Count(WM_KEYDOWN, owner), 0);
  // The mark is yellow, the text black on white.
  EXPECT_GT(shot.CountColour(0xFFCC00u), 100);
  EXPECT_GT(shot.CountColour(0x000000u), 100);
  EXPECT_GT(shot.CountColour(0xFFFFFFu), shot.width * shot.height / 2);
}

TEST_F(MessageBoxTest, QuitInsideTheBoxEndsItAndReachesTheOuterLoop) {
  int result = RunBox(nullptr, [](::Window) { PostQuitMessage(5); });
  // A box ended by a quit message was not answered, so the result is 0 and not IDOK.
  EXPECT_EQ(result, 0);
  MSG msg;
  // The box's loop has already met WM_QUIT, yet it must be there again with its exit code, or the
  // program's main loop would go on running after the box.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 5u);
}

}  // namespace
}  // namespace kelvane::test
