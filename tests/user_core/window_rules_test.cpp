// The Win32 rules of the window layer's core, over the in-memory window
// system: the order of destruction, WM_SIZE before the first paint, what a
// size change repaints, activation, and one call that starts afresh.
#include <gtest/gtest.h>

#include "tests/user_core/core_fixture.h"

namespace kelvane::test {
namespace {

using Type = kelvane::user::backend::Event::Type;

TEST_F(CoreTest, DestructionGoesOwnedFirstThenDestroyDownwardsAndNcDestroyUpwards) {
  Register("Tree");
  HWND top = Make("Tree", WS_OVERLAPPEDWINDOW);
  HWND child = Make("Tree", WS_CHILD, top);
  HWND grandchild = Make("Tree", WS_CHILD, child);
  HWND owned = Make("Tree", WS_POPUP, top);
  ASSERT_TRUE(top && child && grandchild && owned);
  Log().clear();
  System().ClearCalls();

  ASSERT_TRUE(DestroyWindow(top));

  std::vector<std::pair<HWND, UINT>> order;
  for (const Sent& s : Log())
    if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.push_back({s.hwnd, s.message});
  const std::vector<std::pair<HWND, UINT>> expected = {
      {owned, WM_DESTROY},      {owned, WM_NCDESTROY},     {top, WM_DESTROY},
      {child, WM_DESTROY},      {grandchild, WM_DESTROY},  {grandchild, WM_NCDESTROY},
      {child, WM_NCDESTROY},    {top, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  for (HWND h : {top, child, grandchild, owned}) EXPECT_EQ(kelvane::user::FindWindow(h), nullptr);
  // Every native window went, none twice.
  EXPECT_TRUE(System().windows().empty());
  EXPECT_EQ(System().calls().size(), 4u);
}

TEST_F(CoreTest, AWindowDestroyedByTheWindowSystemGoesThroughTheSameOrder) {
  Register("Tree");
  HWND top = Make("Tree", WS_OVERLAPPEDWINDOW);
  HWND child = Make("Tree", WS_CHILD, top);
  Log().clear();
  System().Post(EventOf(Type::kDestroyed, top));
  Run();
  EXPECT_EQ(MessagesOf(top, {WM_DESTROY, WM_NCDESTROY}),
            (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(MessagesOf(child, {WM_DESTROY, WM_NCDESTROY}),
            (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(kelvane::user::FindWindow(top), nullptr);
  EXPECT_EQ(kelvane::user::FindWindow(child), nullptr);
}

TEST_F(CoreTest, AWindowRefusedAtCreationLeavesNoWindowBehind) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CREATE) return -1;
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "Refusing";
  ASSERT_NE(RegisterClassA(&wc), 0);
  EXPECT_EQ(Make("Refusing", WS_OVERLAPPEDWINDOW | WS_VISIBLE), nullptr);
  EXPECT_TRUE(System().windows().empty());

  Register("Plain");
  System().refuseCreate = true;
  EXPECT_EQ(Make("Plain", WS_OVERLAPPEDWINDOW), nullptr);
  EXPECT_TRUE(Log().empty());  // no message for a window that never was
}

TEST_F(CoreTest, TheFirstWmSizeComesAtTheFirstShowingBeforeAnyPaint) {
  Register("Shown");
  HWND w = Make("Shown", WS_OVERLAPPEDWINDOW);
  EXPECT_TRUE(MessagesOf(w, {WM_SIZE, WM_PAINT}).empty());  // nothing before it is shown
  ShowWindow(w, SW_SHOW);
  // Nothing is painted before the window system has shown the window.
  EXPECT_EQ(MessagesOf(w, {WM_SHOWWINDOW, WM_SIZE, WM_PAINT}),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_SIZE}));
  Run();
  EXPECT_EQ(MessagesOf(w, {WM_SHOWWINDOW, WM_SIZE, WM_PAINT}),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_SIZE, WM_PAINT}));
  for (const Sent& s : Log()) {
    if (s.message == WM_SIZE) {
      EXPECT_EQ(s.lParam, MAKELPARAM(200, 100));
    }
  }
  // The same size again sends no WM_SIZE; a new one does.
  System().Post([&] {
    auto e = EventOf(Type::kConfigured, w);
    e.width = 200;
    e.height = 100;
    return e;
  }());
  Run();
  EXPECT_EQ(MessagesOf(w, {WM_SIZE}).size(), 1u);
  MoveWindow(w, 0, 0, 300, 100, FALSE);
  EXPECT_EQ(MessagesOf(w, {WM_SIZE}).size(), 2u);
}

TEST_F(CoreTest, MinimizingAndRestoringSendTheirSizesAndRestoringRepaints) {
  Register("Shown");
  HWND w = Make("Shown", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Run();
  Log().clear();
  System().Post(EventOf(Type::kIconified, w));
  Run();
  ASSERT_EQ(MessagesOf(w, {WM_SIZE}).size(), 1u);
  EXPECT_EQ(Log().front().wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
  EXPECT_TRUE(MessagesOf(w, {WM_PAINT}).empty());  // nothing is painted while minimized
  System().Post(EventOf(Type::kRestored, w));
  Run();
  EXPECT_EQ(MessagesOf(w, {WM_SIZE, WM_PAINT}), (std::vector<UINT>{WM_SIZE, WM_SIZE, WM_PAINT}));
}

struct Redraw {
  UINT style;
  int width, height;  // the new size, from 200 x 100
  bool repaintsAll;
};

class RedrawTest : public CoreTest, public ::testing::WithParamInterface<Redraw> {};

TEST_P(RedrawTest, ASizeChangeRepaintsAllOnlyInTheDirectionsTheClassSays) {
  const Redraw& r = GetParam();
  Register("Sized", r.style);
  HWND w = Make("Sized", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Run();
  auto e = EventOf(Type::kConfigured, w);
  e.width = r.width;
  e.height = r.height;
  System().Post(e);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // hands the event over
  const kelvane::user::WindowRecord* record = kelvane::user::FindWindow(w);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->update.invalid, r.repaintsAll);
  if (r.repaintsAll) {
    RECT all = record->update.PaintRect(kelvane::user::ClientRect(record));
    EXPECT_EQ(all.right, r.width);
    EXPECT_EQ(all.bottom, r.height);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, RedrawTest,
    ::testing::Values(Redraw{0, 300, 100, false}, Redraw{CS_HREDRAW, 300, 100, true},
                      Redraw{CS_HREDRAW, 200, 150, false}, Redraw{CS_VREDRAW, 200, 150, true},
                      Redraw{CS_VREDRAW, 300, 100, false},
                      Redraw{CS_HREDRAW | CS_VREDRAW, 250, 120, true}));

TEST_F(CoreTest, ActivationSendsActivateAppOnlyWhenTheProgramGainsOrLosesIt) {
  Register("Act");
  HWND a = Make("Act", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND b = Make("Act", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND child = Make("Act", WS_CHILD | WS_VISIBLE, b);
  Run();
  Log().clear();
  System().Post(EventOf(Type::kFocusIn, a));
  Run();
  EXPECT_EQ(MessagesOf(a, {WM_ACTIVATEAPP, WM_ACTIVATE}),
            (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE}));
  EXPECT_EQ(MessagesOf(b, {WM_ACTIVATEAPP, WM_ACTIVATE}), (std::vector<UINT>{WM_ACTIVATEAPP}));
  Log().clear();
  // The focus in a child activates its top-level window.
  System().Post(EventOf(Type::kFocusIn, child));
  Run();
  EXPECT_EQ(MessagesOf(a, {WM_ACTIVATEAPP, WM_ACTIVATE}), (std::vector<UINT>{WM_ACTIVATE}));
  EXPECT_EQ(MessagesOf(b, {WM_ACTIVATEAPP, WM_ACTIVATE}), (std::vector<UINT>{WM_ACTIVATE}));
  EXPECT_EQ(kelvane::user::GetLayer().activeWindow, b);
  Log().clear();
  System().Post(EventOf(Type::kFocusOut, child));
  Run();
  EXPECT_EQ(MessagesOf(b, {WM_ACTIVATEAPP, WM_ACTIVATE}),
            (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP}));
  for (const Sent& s : Log()) {
    if (s.message == WM_ACTIVATEAPP) {
      EXPECT_EQ(s.wParam, static_cast<WPARAM>(FALSE));
    }
  }
}

// The keyboard leaving one of our windows for another within one wait (as
// Wayland tells a move between two covers) deactivates no program; leaving
// for good does, at the end of the wait; so does a grab lost, whether or not
// the program had been told it was active.
TEST_F(CoreTest, AFocusMovedBetweenOurWindowsInOneWaitIsNoLossOfActivation) {
  Register("Move");
  HWND a = Make("Move", WS_POPUP | WS_VISIBLE);
  HWND b = Make("Move", WS_POPUP | WS_VISIBLE);
  System().Post(EventOf(Type::kFocusIn, a));
  Run();
  Log().clear();
  System().Post(EventOf(Type::kFocusOut, a));
  System().Post(EventOf(Type::kFocusIn, b));
  Run();
  EXPECT_EQ(MessagesOf(a, {WM_ACTIVATEAPP, WM_ACTIVATE}), (std::vector<UINT>{WM_ACTIVATE}));
  EXPECT_EQ(MessagesOf(b, {WM_ACTIVATEAPP, WM_ACTIVATE}), (std::vector<UINT>{WM_ACTIVATE}));
  EXPECT_EQ(kelvane::user::GetLayer().activeWindow, b);

  Log().clear();
  System().Post(EventOf(Type::kFocusOut, b));
  Run();
  EXPECT_EQ(MessagesOf(b, {WM_ACTIVATEAPP, WM_ACTIVATE}),
            (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP}));
  EXPECT_EQ(kelvane::user::GetLayer().activeWindow, nullptr);

  Log().clear();
  System().Post(EventOf(Type::kGrabLost, a));
  Run();
  EXPECT_EQ(MessagesOf(a, {WM_ACTIVATEAPP}), (std::vector<UINT>{WM_ACTIVATEAPP}));
  EXPECT_EQ(MessagesOf(b, {WM_ACTIVATEAPP}), (std::vector<UINT>{WM_ACTIVATEAPP}));
  for (const Sent& s : Log()) {
    if (s.message == WM_ACTIVATEAPP) {
      EXPECT_EQ(s.wParam, static_cast<WPARAM>(FALSE));
    }
  }
}

TEST_F(CoreTest, ClosingTheLayerStartsAfresh) {
  Register("Once");
  HWND w = Make("Once", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_NE(SetTimer(w, 1, 100, nullptr), 0u);
  PostMessageA(w, WM_USER, 0, 0);
  const int before = System().serial;
  kelvane::user::CloseWindowLayer();
  Log().clear();
  kelvane::user::GetLayer();
  EXPECT_NE(System().serial, before);  // a new window system, with nothing in it
  EXPECT_TRUE(System().windows().empty());
  EXPECT_EQ(kelvane::user::FindWindow(w), nullptr);
  Register("Once");  // the class is gone with the rest
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // the queue too
}

}  // namespace
}  // namespace kelvane::test
