// What CreateWindowExA asks of the window system for each kind of window:
// the kind, the parent, the geometry's defaults and what a window manager is
// told, from the styles, the parent and the class.
#include <gtest/gtest.h>

#include "tests/user_core/core_fixture.h"

namespace kelvane::test {
namespace {

namespace be = kelvane::user::backend;

// One case: the styles given to CreateWindowExA and the request they must lead to. `name` becomes
// the end of the test's name, so it has to be unique and made of letters, digits or underscores.
struct Styles {
  const char* name;
  DWORD style, exStyle;
  bool owned;  // made with an owner (a top-level window of ours)
  be::Kind kind;
  bool resizable, decorated, keepAbove, raised;
};

class SpecTest : public CoreTest, public ::testing::WithParamInterface<Styles> {};

TEST_P(SpecTest, TheStylesMakeTheKindAndTheHints) {
  const Styles& s = GetParam();
  Register("Asked");
  // The owner has to exist first, as its native window is what the request must name as parent.
  HWND owner = s.owned ? Make("Asked", WS_OVERLAPPEDWINDOW) : nullptr;
  HWND w = Make("Asked", s.style, owner, 300, 200, s.exStyle);
  ASSERT_NE(w, nullptr);
  const TestBackend::Window* native = System().find(kelvane::user::NativeOf(w));
  ASSERT_NE(native, nullptr);
  const be::WindowRequest& want = native->want;
  EXPECT_EQ(want.kind, s.kind);
  EXPECT_EQ(want.parent, owner ? kelvane::user::NativeOf(owner) : 0u);
  EXPECT_EQ(want.resizable, s.resizable);
  EXPECT_EQ(want.decorated, s.decorated);
  EXPECT_EQ(want.keepAbove, s.keepAbove);
  EXPECT_EQ(want.raised, s.raised);
  EXPECT_EQ(want.className, "Asked");
  // Make passes 10 and 20 as the position, so the request must mark it as chosen by the caller.
  EXPECT_TRUE(want.explicitPosition);
  EXPECT_EQ(want.x, 10);
  EXPECT_EQ(want.width, 300);
}

// The cases differ by one trait at a time. The sizing frame within WS_OVERLAPPEDWINDOW makes a
// window resizable, WS_CAPTION decorates it, WS_POPUP raises it and WS_EX_TOPMOST keeps it above.
// A topmost popup without a caption is a cover even when it has an owner, while an owned popup
// with a caption is a dialog.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecTest,
    ::testing::Values(
        Styles{"Overlapped", WS_OVERLAPPEDWINDOW, 0, false, be::Kind::kTopLevel, true, true,
               false, false},
        Styles{"FixedCaption", WS_CAPTION | WS_SYSMENU, 0, false, be::Kind::kTopLevel, false,
               true, false, false},
        Styles{"BarePopup", WS_POPUP, 0, false, be::Kind::kTopLevel, false, false, false, true},
        Styles{"CaptionedPopup", WS_POPUP | WS_CAPTION, 0, false, be::Kind::kTopLevel, false,
               true, false, true},
        Styles{"Cover", WS_POPUP, WS_EX_TOPMOST, false, be::Kind::kCover, false, false, true,
               true},
        Styles{"AboveOthers", WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST, false, be::Kind::kTopLevel,
               true, true, true, false},
        Styles{"OwnedDialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, true, be::Kind::kDialog,
               false, true, false, true},
        Styles{"OwnedCover", WS_POPUP, WS_EX_TOPMOST, true, be::Kind::kCover, false, false, true,
               true}),
    [](const ::testing::TestParamInfo<Styles>& info) { return std::string(info.param.name); });

TEST_F(CoreTest, ChildrenAreOfOursOrOfAnotherProgramsWindow) {
  Register("Asked");
  HWND top = Make("Asked", WS_OVERLAPPEDWINDOW);
  HWND child = Make("Asked", WS_CHILD, top);
  // The layer has no window with this handle, so it must take the value as another program's
  // native window and pass it on unchanged as the parent.
  HWND hosted = Make("Asked", WS_CHILD, reinterpret_cast<HWND>(0x4242));
  ASSERT_TRUE(child && hosted);
  EXPECT_EQ(System().find(kelvane::user::NativeOf(child))->want.kind, be::Kind::kChild);
  const be::WindowRequest& h = System().find(kelvane::user::NativeOf(hosted))->want;
  EXPECT_EQ(h.kind, be::Kind::kForeignChild);
  EXPECT_EQ(h.parent, 0x4242u);
  // A child needs a parent.
  EXPECT_EQ(Make("Asked", WS_CHILD, nullptr), nullptr);
}

TEST_F(CoreTest, DefaultsAreThreeQuartersOfThePrimaryMonitorCentredAndAChildsParentsOrigin) {
  Register("Asked");
  HWND top = CreateWindowExA(0, "Asked", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  const be::WindowRequest& t = System().find(kelvane::user::NativeOf(top))->want;
  EXPECT_EQ(t.width, 1440);  // of the test system's 1920 x 1080
  EXPECT_EQ(t.height, 810);
  // Half of what the size leaves over on each axis: (1920 - 1440) / 2 = 240 and (1080 - 810) / 2 =
  // 135.
  EXPECT_EQ(t.x, 240);
  EXPECT_EQ(t.y, 135);
  // The position was worked out by the layer, so it must not be passed off as the caller's choice.
  EXPECT_FALSE(t.explicitPosition);
  // CW_USEDEFAULT as x or as the width makes the value paired with it count for nothing, so the 5
  // and the 7 given here must both come out as 0.
  HWND child = CreateWindowExA(0, "Asked", "", WS_CHILD, CW_USEDEFAULT, 5, CW_USEDEFAULT, 7, top,
                               nullptr, nullptr, nullptr);
  const be::WindowRequest& c = System().find(kelvane::user::NativeOf(child))->want;
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.height, 0);
}

TEST_F(CoreTest, AStockBlackOrWhiteBrushIsWhatTheSystemShowsBeforeThePaint) {
  for (int stock : {BLACK_BRUSH, WHITE_BRUSH, GRAY_BRUSH}) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(stock));
    // The stock number keeps the three class names apart, since they are all registered in the
    // same layer and a name already taken would be refused.
    std::string name = "Brush" + std::to_string(stock);
    wc.lpszClassName = name.c_str();
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = Make(name.c_str(), WS_OVERLAPPEDWINDOW);
    // Black and white have a plain colour to ask for. Any other brush, grey here, must give -1,
    // which stands for no background colour.
    long expected = stock == BLACK_BRUSH ? 0x000000 : stock == WHITE_BRUSH ? 0xFFFFFF : -1;
    EXPECT_EQ(System().find(kelvane::user::NativeOf(w))->want.background, expected) << stock;
  }
}

}  // namespace
}  // namespace kelvane::test
