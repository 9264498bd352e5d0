// UpdateEngineSize on a real window: the client size comes from the window
// layer's client rectangle.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win32.h"
#include "platform/win32_extras.h"
#include "front_end/front_end.h"
#include "tests/support/xvfb.h"

namespace {

class EngineSizeWindowTest : public kelvane::test::XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so this check keeps
    // server() from being used after a failed start.
    if (HasFatalFailure()) return;
    // The final 1 replaces any DISPLAY inherited from the environment.
    setenv("DISPLAY", server().display().c_str(), 1);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "engine_size_test";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override {
    // Runs before the base teardown, reversing the order of SetUp.
    kelvane::user::CloseWindowLayer();
    XvfbTest::TearDown();
  }
};

TEST_F(EngineSizeWindowTest, ReadsTheClientSizeOfTheWindow) {
  // In each row the radius equals height * factor / 18 and the eccentricity a seventh of that,
  // both truncated: 600 * 7 / 18 gives 233, and 233 / 7 gives 33.
  struct Case {
    int width, height, factor;
    int radius, eccentricity;
  };
  for (Case c : {Case{801, 601, 3, 100, 14}, Case{800, 600, 7, 233, 33},
                 Case{152, 112, 3, 18, 2}, Case{152, 112, 7, 43, 6}}) {
    // WS_POPUP has no caption or border, so the client area equals the requested size.
    HWND hwnd = CreateWindowExA(0, "engine_size_test", "t", WS_POPUP, 0, 0,
                                c.width, c.height, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    // No row expects -1, so an output left unwritten fails the checks.
    int width = -1, height = -1;
    kelvane::GetClientSize(hwnd, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);

    kelvane::SceneState state;
    kelvane::UpdateEngineSize(state, hwnd, c.factor);
    EXPECT_EQ(state.clientWidth, c.width);
    EXPECT_EQ(state.clientHeight, c.height);
    EXPECT_EQ(state.housingRadius, c.radius) << c.width << "x" << c.height;
    EXPECT_EQ(state.eccentricity, c.eccentricity) << c.width << "x" << c.height;
    DestroyWindow(hwnd);
  }
}

}  // namespace
