#include "scene/frame.h"

#include <ctime>

#include "mechanism/mechanism.h"
#include "scene/clockwork.h"

namespace kelvane {

namespace {
constexpr COLORREF kRed = 0x0000FF;

// The frame's steps in order; the time is taken at step 4, from the local
// clock unless the caller gives a record.
void DrawFrame(SceneState& state, const std::tm* given) {
  HDC dc = state.backBuffer;

  HGDIOBJ ownPen = SelectObject(dc, CreatePen(PS_SOLID, 1, kRed));
  HGDIOBJ ownBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  // The whole buffer, not just the client area.
  PatBlt(dc, 0, 0, state.screenWidth, state.screenHeight, PATCOPY);
  SelectObject(dc, GetStockObject(NULL_BRUSH));

  std::tm frameTime{};
  if (given)
    frameTime = *given;
  else
    SnapshotLocalTime(frameTime);

  const double fraction = kelvane::ApplySecondChange(state, frameTime.tm_sec);
  DrawDial(dc, frameTime, fraction, state.clientWidth, state.clientHeight);

  state.driveAngle =
      state.variant->driveAngle(frameTime.tm_sec, state.tickCount);
  DrawClockwork(dc, state);

  // Whatever pen is selected now is the frame's last one.
  HGDIOBJ lastPen = SelectObject(dc, ownPen);
  SelectObject(dc, ownBrush);
  DeleteObject(lastPen);
}

}  // namespace

void RenderFrame(SceneState& state) { DrawFrame(state, nullptr); }

void RenderFrameAt(SceneState& state, const std::tm& time) {
  DrawFrame(state, &time);
}

}  // namespace kelvane
