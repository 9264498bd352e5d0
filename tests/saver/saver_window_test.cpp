// The screen-saver library's window procedure and DefScreenSaverProc, called
// in this process with a real window of the saver class on a server of its
// own, and this file's ScreenSaverProc recording what reaches the program.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/scrnsave.h"
#include "platform/scrnsave/saver_window.h"
#include "platform/win32_extras.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace {

// One message as ScreenSaverProc got it. The window handle is left out, so entries for two windows
// of one test cannot be told apart.
struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Shared by all windows of the process. Creating a window already fills it, so a test clears it
// right before the step it wants to observe.
std::vector<Received> received;

}  // namespace

// Stands in for a program: records every message, then treats it by default.
LRESULT WINAPI ScreenSaverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recorded before the default treatment, so a message that brings about others while it is
  // treated stands ahead of them in the list.
  received.push_back({message, wParam, lParam});
  return DefScreenSaverProc(hwnd, message, wParam, lParam);
}
// The library expects a program to define these two as well. No test here opens a dialog, so both
// answer FALSE.
BOOL WINAPI ScreenSaverConfigureDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
BOOL WINAPI RegisterDialogClasses(HANDLE) { return FALSE; }

namespace kelvane::scrnsave {
namespace {

using test::XvfbTest;

// Most tests hand a message straight to SaverWindowProc and then look in three places: `received`
// for what reached the program, WindowState() for what the library remembers, and the message
// queue for what it posted.
class SaverWindowTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be checked here before server() is used.
    if (HasFatalFailure()) return;
    setenv("DISPLAY", server().display().c_str(), 1);
    // The state outlives a single test. Without the reset, a preview, closing or windows95Family
    // flag set by one test would change the next one's results.
    WindowState() = SaverWindowState{};
    received.clear();
    ASSERT_TRUE(RegisterSaverClass(GetModuleHandleA(nullptr)));
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the window layer is closed first, and the base fixture
    // it was opened on goes last.
    kelvane::user::CloseWindowLayer();
    WindowState() = SaverWindowState{};
    XvfbTest::TearDown();
  }

  // A hidden full-screen saver window (hidden: no grab, no activation).
  HWND CreateFullScreen() {
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, kSaverClassName, kFullScreenTitle,
                                WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 320, 240,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // ASSERT_NE does not compile in a function that returns a value, so a failure is only noted
    // and the caller still gets the null handle.
    EXPECT_NE(hwnd, nullptr);
    return hwnd;
  }

  // A preview window inside `parent`, one of this process's own windows so its
  // queue can be read.
  HWND CreatePreview(HWND* parentOut) {
    // The host is of the saver class too, so its own messages also pass through SaverWindowProc
    // and may show up in `received`.
    HWND parent = CreateWindowExA(0, kSaverClassName, "host", WS_OVERLAPPEDWINDOW, 0, 0, 152,
                                  112, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(parent, nullptr);
    // Mode and parent are set before the child is created, because the window procedure already
    // runs inside CreateWindowExA. They stay set afterwards: a test that goes on with a
    // full-screen window must put `preview` back to false.
    WindowState().preview = true;
    WindowState().parent = parent;
    HWND hwnd = CreateWindowExA(0, kSaverClassName, kPreviewTitle, WS_CHILD | WS_CLIPCHILDREN, 0,
                                0, 152, 112, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(hwnd, nullptr);
    *parentOut = parent;
    return hwnd;
  }

  // The messages posted to `hwnd` (or to the thread, for nullptr), removed
  // from the queue without being dispatched.
  static std::vector<MSG> TakePosted(HWND hwnd) {
    std::vector<MSG> out;
    MSG msg;
    // The nullptr form takes everything queued for the thread, whichever window it is for. Tests
    // use it to discard what creation left behind before they start counting.
    while (PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE)) {
      // Leave the server's own traffic (paint, input) out of it.
      if (msg.message == WM_PAINT) continue;
      out.push_back(msg);
    }
    return out;
  }
  static int Count(const std::vector<MSG>& posted, UINT message) {
    int n = 0;
    for (const MSG& m : posted) n += m.message == message;
    return n;
  }
  // Whether `message` reached ScreenSaverProc since `received` was cleared.
  static bool PassedOn(UINT message) {
    for (const Received& r : received)
      if (r.message == message) return true;
    return false;
  }

  // The parameter x hides the fixture's x(), hence this->x() for the display. With no source
  // window and the root as destination, the coordinates are absolute. XSync waits until the server
  // has carried out the warp, so code that asks for the cursor next sees the new place.
  void WarpPointer(int x, int y) {
    XWarpPointer(this->x(), None, DefaultRootWindow(this->x()), 0, 0, 0, 0, x, y);
    XSync(this->x(), False);
  }
};

TEST_F(SaverWindowTest, CreationTakesTheCursorAsAnchor) {
  // Moved before the window exists, since the anchor is taken during creation. The two coordinates
  // differ, so a mix-up of x and y would show.
  WarpPointer(321, 123);
  HWND hwnd = CreateFullScreen();
  EXPECT_EQ(WindowState().anchor.x, 321);
  EXPECT_EQ(WindowState().anchor.y, 123);
  EXPECT_EQ(hMainWindow, hwnd);
  ASSERT_FALSE(received.empty());
  bool sawCreate = false;
  for (const Received& r : received) sawCreate |= r.message == WM_CREATE;
  EXPECT_TRUE(sawCreate);
}

// The request to close is a posted WM_CLOSE. TakePosted removes it without dispatching, so the
// same window survives the whole table and each case starts with none pending.
TEST_F(SaverWindowTest, InputAndDeactivationCloseOnlyTheFullScreenSaver) {
  struct Case {
    UINT message;
    WPARAM wParam;
    bool closes;
  };
  // Pressing closes and releasing does not. For WM_ACTIVATEAPP wParam decides: FALSE, the
  // application losing activation, closes, while TRUE does not. The preview loop uses the same
  // table but ignores `closes`.
  const Case cases[] = {
      {WM_KEYDOWN, 'A', true},          {WM_SYSKEYDOWN, VK_SPACE, true},
      {WM_LBUTTONDOWN, 0, true},        {WM_RBUTTONDOWN, 0, true},
      {WM_MBUTTONDOWN, 0, true},        {WM_ACTIVATEAPP, FALSE, true},
      {WM_ACTIVATEAPP, TRUE, false},    {WM_KEYUP, 'A', false},
      {WM_SYSKEYUP, VK_SPACE, false},   {WM_CHAR, 'a', false},
      {WM_LBUTTONUP, 0, false},         {WM_RBUTTONUP, 0, false},
      {WM_TIMER, 100, false},           {WM_SIZE, 0, false},
  };
  HWND parent = nullptr;
  HWND full = CreateFullScreen();
  TakePosted(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << c.message << " wParam "
                                    << c.wParam);
    WindowState().preview = false;
    received.clear();
    SaverWindowProc(full, c.message, c.wParam, 0);
    EXPECT_TRUE(PassedOn(c.message));
    EXPECT_EQ(Count(TakePosted(full), WM_CLOSE), c.closes ? 1 : 0) << "full screen";
  }
  // Created only after the full-screen loop, because CreatePreview switches the shared state to
  // preview mode.
  HWND preview = CreatePreview(&parent);
  TakePosted(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << c.message);
    received.clear();
    SaverWindowProc(preview, c.message, c.wParam, 0);
    EXPECT_TRUE(PassedOn(c.message));
    EXPECT_EQ(Count(TakePosted(preview), WM_CLOSE), 0) << "preview";
  }
}

// lParam is 0 in every case and yet the outcomes differ, so the verdict comes from the real
// pointer position, which is why the pointer is warped each time.
TEST_F(SaverWindowTest, MouseMovementClosesBeyondFourPixelsFromTheAnchor) {
  HWND hwnd = CreateFullScreen();
  struct Case {
    int dx, dy;
    bool closes;
  };
  // The distance is the sum of both axes, and it must exceed 4. (3, 1) gives 4 and stays; (3, 2)
  // gives 5 and closes, although it is only about 3.6 pixels away in a straight line.
  const Case cases[] = {
      {0, 0, false}, {4, 0, false},  {0, -4, false}, {-2, -2, false}, {3, 1, false},
      {3, 2, true},  {-3, 2, true},  {5, 0, true},   {0, -5, true},   {-100, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "moved " << c.dx << "," << c.dy);
    WarpPointer(500, 400);
    // Set anew for each case, because a closing case moves it: after (3, 2) it stands at (503,
    // 402).
    WindowState().anchor = POINT{500, 400};
    TakePosted(nullptr);
    received.clear();
    WarpPointer(500 + c.dx, 400 + c.dy);
    SaverWindowProc(hwnd, WM_MOUSEMOVE, 0, 0);
    EXPECT_TRUE(PassedOn(WM_MOUSEMOVE));
    EXPECT_EQ(Count(TakePosted(hwnd), WM_CLOSE), c.closes ? 1 : 0);
    // Only a movement that asks to close moves the anchor.
    POINT expected = c.closes ? POINT{500 + c.dx, 400 + c.dy} : POINT{500, 400};
    EXPECT_EQ(WindowState().anchor.x, expected.x);
    EXPECT_EQ(WindowState().anchor.y, expected.y);
  }
}

// Movement is measured from the anchor, not from the previous position. 102 and 104 are 2 and 4
// pixels away and leave the anchor at 100; the last step is a single pixel, but 105 is 5 away and
// closes.
TEST_F(SaverWindowTest, SmallMovementsAddUp) {
  HWND hwnd = CreateFullScreen();
  WarpPointer(100, 100);
  WindowState().anchor = POINT{100, 100};
  TakePosted(nullptr);
  for (int x : {102, 104}) {
    WarpPointer(x, 100);
    SaverWindowProc(hwnd, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(Count(TakePosted(hwnd), WM_CLOSE), 0) << "at x " << x;
  }
  WarpPointer(105, 100);
  SaverWindowProc(hwnd, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(Count(TakePosted(hwnd), WM_CLOSE), 1);
}

TEST_F(SaverWindowTest, MessagesTheLibraryKeepsFromTheProgram) {
  struct Case {
    UINT message;
    WPARAM wParam;
    bool preview;
    bool passedOn;
    LRESULT result;  // when not passed on
  };
  const Case cases[] = {
      {WM_SETTEXT, 0, false, false, 0},
      {WM_SETTEXT, 0, true, false, 0},
      {WM_SYSCOMMAND, SC_SCREENSAVE, false, false, 0},
      {WM_SYSCOMMAND, SC_NEXTWINDOW, false, false, 0},
      {WM_SYSCOMMAND, SC_PREVWINDOW, false, false, 0},
      {WM_SYSCOMMAND, SC_SCREENSAVE | 2, false, false, 0},  // low bits are the system's
      {WM_SYSCOMMAND, SC_MINIMIZE, false, true, 0},
      {WM_SYSCOMMAND, SC_SCREENSAVE, true, true, 0},
      {WM_HELP, 0, false, true, 0},
      {WM_CONTEXTMENU, 0, false, true, 0},
      {WM_HELP, 0, true, false, 1},
      {WM_CONTEXTMENU, 0, true, false, 1},
  };
  HWND parent = nullptr;
  HWND full = CreateFullScreen();
  HWND preview = CreatePreview(&parent);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << c.message << " wParam 0x"
                                    << c.wParam << (c.preview ? " preview" : " full screen"));
    // Both windows exist throughout and share one state, so the mode has to be switched to match
    // the window under test.
    WindowState().preview = c.preview;
    HWND hwnd = c.preview ? preview : full;
    received.clear();
    // WM_SETTEXT carries a string pointer in lParam, so it gets a real string in case a default
    // procedure reads it.
    LRESULT result = SaverWindowProc(hwnd, c.message, c.wParam,
                                     c.message == WM_SETTEXT ? reinterpret_cast<LPARAM>("x") : 0);
    EXPECT_EQ(PassedOn(c.message), c.passedOn);
    if (!c.passedOn) {
      EXPECT_EQ(result, c.result);
    }
  }
}

// The messages are posted to the parent with wParam replaced by the parent's handle, even where it
// was 0, and with lParam unchanged. The numbers 7, 9 and 1234 only serve to show that.
TEST_F(SaverWindowTest, PreviewHandsHelpAndContextMenuToTheHost) {
  HWND parent = nullptr;
  HWND preview = CreatePreview(&parent);
  TakePosted(nullptr);
  SaverWindowProc(preview, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(preview), MAKELPARAM(7, 9));
  SaverWindowProc(preview, WM_HELP, 0, 1234);
  std::vector<MSG> posted = TakePosted(parent);
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_CONTEXTMENU));
  EXPECT_EQ(posted[0].wParam, reinterpret_cast<WPARAM>(parent));
  EXPECT_EQ(posted[0].lParam, MAKELPARAM(7, 9));
  EXPECT_EQ(posted[1].message, static_cast<UINT>(WM_HELP));
  EXPECT_EQ(posted[1].wParam, reinterpret_cast<WPARAM>(parent));
  EXPECT_EQ(posted[1].lParam, 1234);
}

TEST_F(SaverWindowTest, SetCursorIsAnsweredInFullScreenOnly) {
  HWND parent = nullptr;
  HWND full = CreateFullScreen();
  // Checked before CreatePreview, which would turn the shared state to preview mode.
  EXPECT_EQ(DefScreenSaverProc(full, WM_SETCURSOR, reinterpret_cast<WPARAM>(full),
                               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  HWND preview = CreatePreview(&parent);
  // Compared with DefWindowProcA's own answer, so the test requires the default treatment and not
  // a particular value.
  EXPECT_EQ(DefScreenSaverProc(preview, WM_SETCURSOR, reinterpret_cast<WPARAM>(preview),
                               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            DefWindowProcA(preview, WM_SETCURSOR, reinterpret_cast<WPARAM>(preview),
                           MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
}

TEST_F(SaverWindowTest, DestructionPostsTheQuitMessage) {
  HWND hwnd = CreateFullScreen();
  TakePosted(nullptr);
  received.clear();
  // DestroyWindow sends WM_DESTROY before it returns, so `received` can be read at once without a
  // message loop.
  ASSERT_TRUE(DestroyWindow(hwnd));
  ASSERT_FALSE(received.empty());
  bool sawDestroy = false;
  for (const Received& r : received) sawDestroy |= r.message == WM_DESTROY;
  EXPECT_TRUE(sawDestroy);
  // WM_QUIT belongs to the thread and not to a window, so the queue is read with a null handle.
  MSG msg;
  bool quit = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) quit |= msg.message == WM_QUIT;
  EXPECT_TRUE(quit);
  EXPECT_EQ(hMainWindow, nullptr);
}

TEST_F(SaverWindowTest, CloseDestroysTheWindowOnThisPlatformWithoutClosingState) {
  HWND hwnd = CreateFullScreen();
  SaverWindowProc(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  // windows95Family is still false from SetUp, so the same WM_CLOSE destroys the window without
  // setting the flag.
  EXPECT_FALSE(WindowState().closing);
}

// The Windows 95 family's closing state: once a close is granted, timer
// messages no longer reach the program, and input no longer asks to close.
TEST_F(SaverWindowTest, GrantedCloseOnTheWindows95FamilyStopsFramesAndInput) {
  WindowState().windows95Family = true;
  HWND hwnd = CreateFullScreen();
  // A close granted, the window not yet destroyed.
  WindowState().closing = true;
  TakePosted(nullptr);
  struct Case {
    UINT message;
    bool passedOn;
  };
  // WM_SIZE is the counterexample: the closing state withholds particular messages, not all of
  // them.
  for (Case c : {Case{WM_TIMER, false}, Case{WM_KEYDOWN, false}, Case{WM_LBUTTONDOWN, false},
                 Case{WM_MOUSEMOVE, false}, Case{WM_PAINT, false}, Case{WM_SIZE, true}}) {
    SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << c.message);
    received.clear();
    LRESULT result = SaverWindowProc(hwnd, c.message, 0, 0);
    EXPECT_EQ(PassedOn(c.message), c.passedOn);
    if (c.message == WM_TIMER) {
      EXPECT_EQ(result, 0);
    }
  }
  // Counted once for the whole table, as the queue is not emptied between cases: none of the key,
  // button or mouse messages may have asked for a close.
  EXPECT_EQ(Count(TakePosted(hwnd), WM_CLOSE), 0);
  // Even in full screen the cursor message gets the default answer once closing is set.
  EXPECT_EQ(DefScreenSaverProc(hwnd, WM_SETCURSOR, 0, 0),
            DefWindowProcA(hwnd, WM_SETCURSOR, 0, 0));
}

TEST_F(SaverWindowTest, CloseOnTheWindows95FamilyEntersTheClosingState) {
  WindowState().windows95Family = true;
  HWND hwnd = CreateFullScreen();
  SaverWindowProc(hwnd, WM_CLOSE, 0, 0);
  // Here the flag is set by handling WM_CLOSE itself, and it remains set after the window is gone.
  EXPECT_TRUE(WindowState().closing);
  EXPECT_FALSE(IsWindow(hwnd));
}

// Two monitors, the primary one to the right and lower down, so the saver's
// window is not at the origin: input over the cover of the other monitor
// reaches the saver in the saver window's own coordinates.
class SaverWindowOnTwoMonitorsTest : public SaverWindowTest {
 protected:
  // Wide enough for two monitors of 800 side by side; the right one ends at 120 + 600 = 720,
  // within the height of 900.
  test::XvfbOptions ServerOptions() const override {
    test::XvfbOptions options;
    options.width = 1600;
    options.height = 900;
    return options;
  }
};

TEST_F(SaverWindowOnTwoMonitorsTest, InputOverACoverComesInTheSaversCoordinates) {
  test::SetMonitor(x(), "KELVANE-LEFT", 0, 0, 800, 900, false, true);
  test::SetMonitor(x(), "KELVANE-RIGHT", 800, 120, 800, 600, true);
  HWND hwnd = CreateFullScreen();
  FollowMonitors(hwnd);
  RECT own = WindowState().screenRect;
  ASSERT_EQ(own.left, 800);
  ASSERT_EQ(own.top, 120);
  Window cover = 0;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        // Messages are dispatched on every try, and the search itself waits 0 ms, so this thread
        // never blocks while the windows still need it to handle their messages.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        cover = test::WaitForWindow(x(), "WindowsScreenSaverCover", std::chrono::milliseconds(0));
        return cover != 0;
      },
      std::chrono::seconds(3)));
  // (100, 200) lies on the left monitor, outside the saver's own rectangle, so the click lands on
  // the cover.
  WarpPointer(100, 200);
  received.clear();
  test::SpawnOptions options;
  options.display = server().display();
  // A click made by another process travels through the server to the cover window. Calling
  // SaverWindowProc directly would skip the translation of coordinates under test.
  test::ChildProcess click =
      test::ChildProcess::Spawn("/usr/bin/xdotool", {"click", "1"}, options);
  ASSERT_TRUE(click.Wait(std::chrono::seconds(5)));
  const Received* press = nullptr;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        MSG msg;
        // Dispatched, but for the close the press asks for.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
          if (msg.message != WM_CLOSE) DispatchMessageA(&msg);
        // `press` points into the vector, so it holds only while `received` does not grow. The
        // wait ends as soon as it is set, and nothing is dispatched after that.
        for (const Received& r : received)
          if (r.message == WM_LBUTTONDOWN) press = &r;
        return press != nullptr;
      },
      std::chrono::seconds(3)));
  // The x coordinate is negative: 100 - 800 = -700. LOWORD yields it as the unsigned 64836, and
  // the cast to short restores the sign. The y coordinate is 200 - 120 = 80.
  EXPECT_EQ(static_cast<short>(LOWORD(press->lParam)), 100 - 800);
  EXPECT_EQ(static_cast<short>(HIWORD(press->lParam)), 200 - 120);
}

}  // namespace
}  // namespace kelvane::scrnsave
