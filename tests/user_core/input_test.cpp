// Keys and the mouse in Win32's terms, from the window system's neutral
// input events: the bits of a key message, double clicks, and no input to a
// window a modal box is open over.
#include <gtest/gtest.h>

#include "tests/user_core/core_fixture.h"

namespace kelvane::test {
namespace {

using Type = kelvane::user::backend::Event::Type;
namespace be = kelvane::user::backend;

class InputTest : public CoreTest {
 protected:
  // The base SetUp has to come first, since it empties the log and makes the window system. Run
  // then works off the messages of the first showing, so that Take later gives what the test
  // itself posted.
  void SetUp() override {
    CoreTest::SetUp();
    Register("Input", CS_DBLCLKS);
    w = Make("Input", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    Run();
  }
  // The queued input messages of `w`, in order, as GetMessage gives them.
  std::vector<MSG> Take() {
    std::vector<MSG> out;
    MSG msg;
    while (PeekMessageA(&msg, w, 0, 0, PM_REMOVE)) {
      // A WM_PAINT is dispatched and not kept, because taking it from the queue does not validate
      // the window: it would come again and this loop would not end.
      if (msg.message == WM_PAINT)
        DispatchMessageA(&msg);
      else
        out.push_back(msg);
    }
    return out;
  }
  be::Event Key(Type type, unsigned vk, unsigned scan, unsigned modifiers = 0) {
    be::Event e = EventOf(type, w);
    e.virtualKey = vk;
    e.scanCode = scan;
    e.modifiers = modifiers;
    // Each key event is 1 ms later than the one before, starting at 1001.
    e.time = ++time;
    return e;
  }
  // `held` is the state before the event, as the window system reports it: a left press passes 0
  // and its release passes kLeftButton. The layer has to work out from that what is held
  // afterwards.
  be::Event Button(Type type, int button, int x, int y, std::uint32_t at, unsigned held = 0) {
    be::Event e = EventOf(type, w);
    e.button = button;
    e.x = x;
    e.y = y;
    // The window is made at (10, 20), so a press at x 50 in the window is at x 60 on the screen.
    e.rootX = x + 10;
    e.rootY = y + 20;
    e.time = at;
    e.modifiers = held;
    return e;
  }
  HWND w = nullptr;
  std::uint32_t time = 1000;
};

TEST_F(InputTest, AKeyHeldDownRepeatsAndItsReleaseSaysSo) {
  System().Post(Key(Type::kKeyDown, 'A', 30));
  System().Post(Key(Type::kKeyDown, 'A', 30));
  System().Post(Key(Type::kKeyUp, 'A', 30));
  std::vector<MSG> got = Take();
  // A shorter result has to stop the test here, as the lines below index into it.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(got[0].wParam, static_cast<WPARAM>('A'));
  EXPECT_EQ(static_cast<DWORD>(got[0].lParam), 1u | 30u << 16);  // count 1, scan code 30
  EXPECT_EQ(static_cast<DWORD>(got[1].lParam), 1u | 30u << 16 | 1u << 30);  // was down
  EXPECT_EQ(got[2].message, static_cast<UINT>(WM_KEYUP));
  // Bit 30 says the key was down before and bit 31 that it is going up, so with the count and the
  // scan code the whole is 0xC01E0001.
  EXPECT_EQ(static_cast<DWORD>(got[2].lParam), 1u | 30u << 16 | 1u << 30 | 1u << 31);
}

// Both keys arrive with scan code 0. If the layer remembered held keys by scan code alone, the
// first press of B would pass for a repeat of A.
TEST_F(InputTest, KeysWithoutScanCodesAreToldApartByTheirVirtualKeys) {
  System().Post(Key(Type::kKeyDown, 'A', 0));
  System().Post(Key(Type::kKeyDown, 'B', 0));
  System().Post(Key(Type::kKeyDown, 'A', 0));
  std::vector<MSG> got = Take();
  ASSERT_EQ(got.size(), 3u);
  // The shift binds tighter than the &, so this tests bit 30 alone.
  EXPECT_FALSE(static_cast<DWORD>(got[1].lParam) & 1u << 30);  // B was not down
  EXPECT_TRUE(static_cast<DWORD>(got[2].lParam) & 1u << 30);   // A was
}

TEST_F(InputTest, AltAndF10MakeSystemKeys) {
  System().Post(Key(Type::kKeyDown, 'X', 45, be::kAlt));
  System().Post(Key(Type::kKeyDown, VK_F10, 68));
  // The release of Alt itself is posted without the kAlt modifier and must still come as a system
  // key.
  System().Post(Key(Type::kKeyUp, VK_MENU, 56));
  std::vector<MSG> got = Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_SYSKEYDOWN));
  // Bit 29 is the context code, set when Alt is held during the press.
  EXPECT_TRUE(static_cast<DWORD>(got[0].lParam) & 1u << 29);
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_SYSKEYDOWN));
  EXPECT_FALSE(static_cast<DWORD>(got[1].lParam) & 1u << 29);  // F10 is no Alt
  EXPECT_EQ(got[2].message, static_cast<UINT>(WM_SYSKEYUP));
}

TEST_F(InputTest, TranslateMessageGivesTheCharacterTheKeyTyped) {
  be::Event down = Key(Type::kKeyDown, 'A', 30);
  down.character = 'a';
  System().Post(down);
  std::vector<MSG> got = Take();
  ASSERT_EQ(got.size(), 1u);
  // TranslateMessage puts the WM_CHAR in the queue, which is why a second Take fetches it. The key
  // message carries the virtual key 'A', the character message the event's own 'a'.
  EXPECT_TRUE(TranslateMessage(&got[0]));
  std::vector<MSG> chars = Take();
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].message, static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>('a'));
}

struct Click {
  int dx, dy;            // the second press's distance from the first
  std::uint32_t after;   // and its time after it, ms
  int button;            // of the second press (the first is button 1)
  bool isDouble;
};

class DoubleClickTest : public InputTest, public ::testing::WithParamInterface<Click> {};

TEST_P(DoubleClickTest, TheSecondPressIsADoubleClickOnlyNearSoonAndTheSameButton) {
  const Click& c = GetParam();
  System().Post(Button(Type::kButtonDown, 1, 50, 50, 5000));
  System().Post(Button(Type::kButtonUp, 1, 50, 50, 5010, be::kLeftButton));
  // The interval counts from the first press at 5000, not from the release at 5010: an `after` of
  // 500 puts this press at 5500.
  System().Post(Button(Type::kButtonDown, c.button, 50 + c.dx, 50 + c.dy, 5000 + c.after));
  std::vector<MSG> got = Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(got[1].wParam, 0u);  // the released button is not held any more
  EXPECT_EQ(got[0].lParam, MAKELPARAM(50, 50));
  EXPECT_EQ(got[0].pt.x, 60);
  // Button 3 is the right one. A press that does not complete a double click still arrives, as a
  // plain button-down message.
  UINT second = c.button == 1 ? (c.isDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN)
                              : (c.isDouble ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN);
  EXPECT_EQ(got[2].message, second);
}

// Both limits are tried on either side: 4 pixels away or 500 ms later is still a double click, 5
// pixels or 501 ms is not. The last case is near and soon enough but comes from the other button.
INSTANTIATE_TEST_SUITE_P(Clicks, DoubleClickTest,
                         ::testing::Values(Click{0, 0, 200, 1, true}, Click{4, -4, 500, 1, true},
                                           Click{5, 0, 200, 1, false}, Click{0, 0, 501, 1, false},
                                           Click{0, 0, 200, 3, false}));

TEST_F(InputTest, AThirdPressStartsAgain) {
  // The third press is only 100 ms after the second and in the same place. It is a plain press
  // because the double click has used up the pair before it.
  for (std::uint32_t t : {5000u, 5100u, 5200u}) System().Post(Button(Type::kButtonDown, 1, 9, 9, t));
  std::vector<MSG> got = Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_LBUTTONDBLCLK));
  EXPECT_EQ(got[2].message, static_cast<UINT>(WM_LBUTTONDOWN));
}

TEST_F(InputTest, TheCursorIsAskedForBeforeAPressAndAMove) {
  // Drops what was logged while the window was made and shown, so that the WM_SETCURSOR messages
  // collected below belong to the two events posted here.
  Log().clear();
  System().Post(Button(Type::kButtonDown, 1, 5, 5, 100));
  System().Post(Button(Type::kMotion, 0, 6, 6, 101, be::kLeftButton | be::kShift));
  std::vector<MSG> got = Take();
  std::vector<UINT> cursors;
  // WM_SETCURSOR is sent straight to the procedure, so it is looked for in the log and not in what
  // Take returns. The high word of its lParam names the mouse message it was sent for.
  for (const Sent& s : Log())
    if (s.message == WM_SETCURSOR) cursors.push_back(HIWORD(s.lParam));
  EXPECT_EQ(cursors, (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(got[1].wParam, static_cast<WPARAM>(MK_LBUTTON | MK_SHIFT));
}

TEST_F(InputTest, AWindowWithAModalBoxOpenOverItTakesNoInputNorDoItsChildren) {
  HWND child = Make("Input", WS_CHILD | WS_VISIBLE, w);
  kelvane::user::FindWindow(w)->disabled = 1;  // as MessageBoxA does while it runs
  System().Post(Key(Type::kKeyDown, 'A', 30));
  System().Post(Button(Type::kButtonDown, 1, 5, 5, 100));
  // The child's own record is not disabled; the press must be dropped because of the window above
  // it.
  be::Event inChild = Button(Type::kButtonDown, 1, 5, 5, 200);
  inChild.window = kelvane::user::NativeOf(child);
  System().Post(inChild);
  System().Post(EventOf(Type::kCloseRequested, w));
  EXPECT_TRUE(Take().empty());
  MSG msg;
  // The child was made visible with no Run since, so a WM_PAINT may be waiting for it. Anything
  // else found here would be input that got through.
  while (PeekMessageA(&msg, child, 0, 0, PM_REMOVE)) {
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageA(&msg);  // painted, so no other comes
  }
  // The key pressed meanwhile is still down: its next press is a repeat.
  kelvane::user::FindWindow(w)->disabled = 0;
  System().Post(Key(Type::kKeyDown, 'A', 30));
  std::vector<MSG> got = Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(static_cast<DWORD>(got[0].lParam) & 1u << 30);
}

}  // namespace
}  // namespace kelvane::test
