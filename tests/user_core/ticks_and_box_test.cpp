// The timer ticks the core drops of windows nobody can see, and the message
// box's logic, over the in-memory window system.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "tests/user_core/core_fixture.h"

namespace kelvane::test {
namespace {

using Type = kelvane::user::backend::Event::Type;

// A 20 ms timer on a window inside another program's window (a preview),
// and one on a window that asked for its ticks to stop while the display
// sleeps.
class TicksTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    Register("Ticking");
    hosted = CreateWindowExA(0, "Ticking", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100,
                             reinterpret_cast<HWND>(0x7777), nullptr, nullptr, nullptr);
    ASSERT_NE(hosted, nullptr);
    saver = Make("Ticking", WS_POPUP | WS_VISIBLE);
    kelvane::user::DropTicksWhileDisplayAsleep(saver);
    Run();
    ASSERT_NE(SetTimer(hosted, 1, 20, nullptr), 0u);
    ASSERT_NE(SetTimer(saver, 1, 20, nullptr), 0u);
  }
  size_t TicksOf(HWND hwnd) { return MessagesOf(hwnd, {WM_TIMER}).size(); }
  HWND hosted = nullptr;
  HWND saver = nullptr;
};

TEST_F(TicksTest, TicksComeWhileTheWindowsCanBeSeen) {
  Run(150);
  EXPECT_GE(TicksOf(hosted), 3u);
  EXPECT_GE(TicksOf(saver), 3u);
}

TEST_F(TicksTest, AHiddenHostDropsTheTicksOfWhatIsInItAndOnlyThose) {
  System().find(kelvane::user::NativeOf(hosted))->hostHidden = true;
  Run(150);
  EXPECT_EQ(TicksOf(hosted), 0u);
  EXPECT_GE(TicksOf(saver), 3u);
  System().find(kelvane::user::NativeOf(hosted))->hostHidden = false;
  Run(150);
  EXPECT_GE(TicksOf(hosted), 3u);
}

TEST_F(TicksTest, AHostedWindowCoveredWholeGetsNoTicksUntilUncovered) {
  System().Post(EventOf(Type::kCoveredWhole, hosted));
  Run(150);
  EXPECT_EQ(TicksOf(hosted), 0u);
  System().Post(EventOf(Type::kUncovered, hosted));
  Run(150);
  EXPECT_GE(TicksOf(hosted), 3u);
}

TEST_F(TicksTest, TheSleepingDisplayDropsTheTicksOfTheWindowThatAskedAndOnlyThose) {
  System().asleep = true;
  Run(150);
  EXPECT_EQ(TicksOf(saver), 0u);
  EXPECT_GE(TicksOf(hosted), 3u);
  System().asleep = false;
  Run(150);
  EXPECT_GE(TicksOf(saver), 3u);
}

TEST_F(TicksTest, ATopLevelWindowTheSystemWantsNoFrameOfGetsNoTicksUntilItDoes) {
  System().find(kelvane::user::NativeOf(saver))->frameWanted = false;
  Run(150);
  EXPECT_EQ(TicksOf(saver), 0u);
  EXPECT_GE(TicksOf(hosted), 3u);
  System().find(kelvane::user::NativeOf(saver))->frameWanted = true;
  Run(150);
  EXPECT_GE(TicksOf(saver), 3u);
}

TEST_F(TicksTest, AnUnmappedWindowKeepsItsTicksWhateverTheDisplay) {
  // Out of sight is asked only of a mapped window: one not shown yet, or
  // hidden, is the program's business.
  System().asleep = true;
  ShowWindow(saver, SW_HIDE);
  Run(150);
  EXPECT_GE(TicksOf(saver), 3u);
}

// A message box over a window, with what the user does scripted into the
// nested loop's waits.
class BoxTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    Register("Owner");
    owner = Make("Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 640, 480);
    Run();
  }
  // The box, once it is shown; null before.
  static HWND Box() {
    for (const auto& [id, w] : System().windows())
      if (w.want.kind == kelvane::user::backend::Kind::kDialog && w.mapped)
        return kelvane::user::HwndOfNative(id);
    return nullptr;
  }
  // Runs `step(box)` at each wait of the box's loop once it is shown, until
  // it returns true; gives up after 2000 waits by closing it.
  int Show(std::function<bool(HWND)> step) {
    int steps = 0;
    System().onWait = [step, &steps, this] {
      HWND box = Box();
      if (!box) return;
      if (++steps > 2000) {
        System().Post(EventOf(Type::kCloseRequested, box));
        return;
      }
      if (step(box)) System().onWait = nullptr;
    };
    int result = MessageBoxA(owner, "Line one\nLine two", "Title", MB_OK | MB_ICONWARNING);
    System().onWait = nullptr;
    timedOut = steps > 2000;
    return result;
  }
  static void Click(HWND box, int x, int y, bool down) {
    PostMessageA(box, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0,
                 MAKELPARAM(x, y));
  }
  // The OK button's centre: the box's width centred, its bottom margin.
  static POINT ButtonCentre(HWND box) {
    const auto* w = System().find(kelvane::user::NativeOf(box));
    return POINT{w->want.width / 2, w->want.height - 16 - 13};
  }
  HWND owner = nullptr;
  bool timedOut = false;
};

TEST_F(BoxTest, AClickOnOkEndsItWithIdOk) {
  int phase = 0;
  int result = Show([&](HWND box) {
    POINT c = ButtonCentre(box);
    Click(box, c.x, c.y, phase++ == 0);
    return phase == 2;
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(Box(), nullptr);  // gone once it returns
}

TEST_F(BoxTest, APressOnOkReleasedOutsideItDoesNotEndIt) {
  int phase = 0;
  HWND shown = nullptr;
  int result = Show([&](HWND box) {
    shown = box;
    POINT c = ButtonCentre(box);
    if (phase == 0) Click(box, c.x, c.y, true);
    if (phase == 1) Click(box, 2, 2, false);
    // Still open two waits later: then the close box ends it.
    if (phase == 3) {
      EXPECT_NE(kelvane::user::FindWindow(box), nullptr);
      System().Post(EventOf(Type::kCloseRequested, box));
      return true;
    }
    ++phase;
    return false;
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(phase, 3);
  EXPECT_FALSE(timedOut);
}

TEST_F(BoxTest, ReturnEscapeAndSpaceEndItAndOtherKeysDoNot) {
  for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}, WPARAM{VK_SPACE}}) {
    int keys = 0;
    int result = Show([&](HWND box) {
      PostMessageA(box, WM_KEYDOWN, keys++ == 0 ? 'A' : key, 0);
      return keys == 2;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(keys, 2) << key;  // 'A' left it open
  }
}

TEST_F(BoxTest, TheOwnerTakesNoInputWhileItIsOpenAndTimersGoOn) {
  ASSERT_NE(SetTimer(owner, 1, 10, nullptr), 0u);
  Log().clear();
  auto start = std::chrono::steady_clock::now();
  bool asked = false;
  int result = Show([&](HWND box) {
    // The owner's close box is refused while the box is open.
    if (!std::exchange(asked, true)) System().Post(EventOf(Type::kCloseRequested, owner));
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) return false;
    System().Post(EventOf(Type::kCloseRequested, box));
    return true;
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(MessagesOf(owner, {WM_CLOSE}).empty());
  EXPECT_GE(MessagesOf(owner, {WM_TIMER}).size(), 3u);
  // Once it is gone, the owner's close box works again.
  System().Post(EventOf(Type::kCloseRequested, owner));
  Run();
  EXPECT_EQ(MessagesOf(owner, {WM_CLOSE}).size(), 1u);
}

TEST_F(BoxTest, AQuitMessageEndsItAndIsLeftForTheOuterLoop) {
  int result = Show([&](HWND) {
    PostQuitMessage(7);
    return true;
  });
  EXPECT_EQ(result, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

}  // namespace
}  // namespace kelvane::test
