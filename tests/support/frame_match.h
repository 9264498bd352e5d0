// Whether a window shows a whole frame of the clock: its pixels against
// frames drawn here, with the same code, for the window's client size, at the
// seconds around now (UTC: the program under test runs with TZ=UTC) and the
// tick counts a second can have. A frame matches only when every pixel of the
// client area does, so a part the program left unpainted fails the match.
#pragma once

#include <ctime>
#include <string>

#include "scene/state.h"
#include "scene/variant.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {

class FrameMatcher {
 public:
  explicit FrameMatcher(const Variant& variant) : variant_(variant) {}

  // Whether `shot` is the frame of second `t` with `ticks` counted in it.
  bool Matches(const Screenshot& shot, std::time_t t, int ticks);
  // The pixels of `shot` that differ from that frame, and (when `outside`
  // is given) how many of them lie right of `insideWidth` or below
  // `insideHeight`.
  int Differences(const Screenshot& shot, std::time_t t, int ticks, int insideWidth = 0,
                  int insideHeight = 0, int* outside = nullptr);
  // The tick count of a frame of a second within one of `around` that `shot`
  // shows, or -1.
  int TicksShown(const Screenshot& shot, std::time_t around, int maxTicks);

 private:
  // Draws the frame into a buffer of the shot's size; false when it cannot.
  bool Render(int width, int height, std::time_t t, int ticks);

  const Variant& variant_;
  SceneState state_;
  int width_ = 0, height_ = 0;
};

// Waits until window `w` shows a whole frame of the clock (a match above);
// otherwise fails, saying how many pixels differ from the closest frame and
// how many of those lie outside the top-left insideWidth x insideHeight (the
// primary monitor's size, say), and writes the screenshot to `failureShot`
// in the build folder.
::testing::AssertionResult ShowsAWholeFrame(Display* dpy, Window w, const Variant& variant,
                                            const std::string& failureShot,
                                            int insideWidth = 0, int insideHeight = 0);

}  // namespace kelvane::test
