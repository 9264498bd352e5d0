/*
 * Draws frames of the clock with the scene code and compares screenshots with them pixel by pixel.
 * One back buffer is kept and redrawn for each candidate second and tick count, and is replaced
 * only when the size changes. A comparison therefore has to read the pixels right after its own
 * render. The waiting check captures the window again and again until a candidate fits, and on
 * timeout searches for the nearest one to describe the failure.
 */
#include "tests/support/frame_match.h"

#include <chrono>
#include <limits>

#include "platform/gdi_debug.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"

namespace kelvane::test {

bool FrameMatcher::Render(int width, int height, std::time_t t, int ticks) {
  if (width <= 0 || height <= 0) return false;
  if (width != width_ || height != height_ || state_.backBuffer == nullptr) {
    // The old buffer goes before the state is overwritten, because the state holds its handles. If
    // creation fails, the null backBuffer makes the next call try again.
    DestroyBackBuffer(state_);
    state_ = SceneState{};
    state_.variant = &variant_;
    state_.screenWidth = width;
    state_.screenHeight = height;
    CreateBackBuffer(state_, nullptr);
    if (state_.backBuffer == nullptr) return false;
    width_ = width;
    height_ = height;
  }
  std::tm tm{};
  gmtime_r(&t, &tm);
  SetEngineSize(state_, width, height, variant_.resizeFactor);
  // Set to the frame's own second so that RenderFrameAt sees no change of second; otherwise it
  // would reset the tick count assigned below to 0.
  state_.lastSecond = tm.tm_sec;
  state_.tickCount = ticks;
  RenderFrameAt(state_, tm);
  return true;
}

bool FrameMatcher::Matches(const Screenshot& shot, std::time_t t, int ticks) {
  if (!Render(shot.width, shot.height, t, ticks)) return false;
  gdi::PixelView view;
  if (!gdi::GetDCPixels(state_.backBuffer, &view)) return false;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.Pixel(x, y) != view.pixels[static_cast<std::size_t>(y) * view.stride + x])
        return false;
  return true;
}

int FrameMatcher::Differences(const Screenshot& shot, std::time_t t, int ticks, int insideWidth,
                              int insideHeight, int* outside) {
  // Cleared before the early return, so a frame that cannot be drawn counts all pixels as
  // different but none as outside.
  if (outside) *outside = 0;
  gdi::PixelView view;
  if (!Render(shot.width, shot.height, t, ticks) || !gdi::GetDCPixels(state_.backBuffer, &view))
    return shot.width * shot.height;
  int differ = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.Pixel(x, y) != view.pixels[static_cast<std::size_t>(y) * view.stride + x]) {
        ++differ;
        // A pixel beyond both limits is counted once. With both limits at 0 every differing pixel
        // counts as outside.
        if (outside && (x >= insideWidth || y >= insideHeight)) ++*outside;
      }
  return differ;
}

int FrameMatcher::TicksShown(const Screenshot& shot, std::time_t around, int maxTicks) {
  // Tries the earliest second first and returns at the first match, without telling which second
  // it was. With maxTicks 15 a miss costs 3 * 16 = 48 frames.
  for (std::time_t t = around - 1; t <= around + 1; ++t)
    for (int k = 0; k <= maxTicks; ++k)
      if (Matches(shot, t, k)) return k;
  return -1;
}

::testing::AssertionResult ShowsAWholeFrame(Display* dpy, Window w, const Variant& variant,
                                            const std::string& failureShot, int insideWidth,
                                            int insideHeight) {
  constexpr int kMaxTicks = 15;
  FrameMatcher matcher(variant);
  Screenshot shot;
  bool shown = WaitUntil(
      [&] {
        // Captured by reference, so the last screenshot is still there after a timeout for the
        // search below.
        shot = Capture(dpy, w);
        return matcher.TicksShown(shot, std::time(nullptr), kMaxTicks) >= 0;
      },
      std::chrono::seconds(8));
  if (shown) return ::testing::AssertionSuccess();
  // The closest frame, and where its differences lie.
  std::time_t now = std::time(nullptr);
  int fewest = std::numeric_limits<int>::max(), outside = 0;
  // The screenshot was taken before `now`, so the search looks back two seconds and not ahead.
  for (std::time_t t = now - 2; t <= now; ++t)
    for (int k = 0; k <= kMaxTicks; ++k) {
      int out = 0;
      int d = matcher.Differences(shot, t, k, insideWidth, insideHeight, &out);
      // `outside` is updated together with `fewest`, so both describe the same frame; on a tie the
      // earlier candidate stays.
      if (d < fewest) {
        fewest = d;
        outside = out;
      }
    }
  shot.WritePpm(std::string(KELVANE_BINARY_DIR) + "/" + failureShot);
  auto failure = ::testing::AssertionFailure()
                 << "the " << shot.width << "x" << shot.height
                 << " window shows no whole frame: the closest differs in " << fewest << " pixels";
  if (insideWidth > 0)
    failure << ", " << outside << " of them outside its top-left " << insideWidth << "x"
            << insideHeight;
  return failure << " (screenshot in " << failureShot << ")";
}

}  // namespace kelvane::test
