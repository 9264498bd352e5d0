// The one procedure that draws a frame into the back buffer.
#pragma once

#include <ctime>

#include "scene/state.h"

namespace kelvane {

// Draws one whole frame into state.backBuffer, taking the local time with
// SnapshotLocalTime after the background fill (step 4 below).
void RenderFrame(SceneState& state);

// Draws one whole frame for the given time record, exactly as RenderFrame does
// with its snapshot (a copy of `time` is the frame's own record):
//   1. a red pen replaces the back buffer's own pen (kept);
//   2. BLACK_BRUSH replaces its own brush (kept) and fills
//      screenWidth x screenHeight from (0, 0);
//   3. NULL_BRUSH is selected for the rest of the frame;
//   4. the frame's time record (the local time, or `time`);
//   5. the second-change rule;
//   6. DrawDial for clientWidth x clientHeight;
//   7. driveAngle from the variant;
//   8. DrawClockwork (its first pen replaces the red pen, which is deleted);
//   9. the kept pen and brush are selected again, then the last pen of the
//      frame is deleted.
// Afterwards the back buffer holds the pen and brush it held before, and every
// pen the frame created has been deleted exactly once, after deselection.
void RenderFrameAt(SceneState& state, const std::tm& time);

}  // namespace kelvane
