// The clockwork scene: the state a front end keeps between frames, the time
// base, the one procedure that draws a frame, the clockwork layout and the
// engine-size rule.
//
// Both programs keep one SceneState in static storage and draw every frame
// with RenderFrame; everything in which the two programs differ comes from
// `state.deliverable` (scene/deliverable.h).
#pragma once

#include <ctime>

#include "platform/win32.h"
#include "scene/deliverable.h"

struct SceneState {
  // Time base. tickCount: timer ticks counted since the frame that first saw
  // the current tm_sec (whole numbers only: grows by 1.0, reset to 0.0).
  // lastSecond: tm_sec of the previous frame's snapshot. Both 0 at start and
  // never reset by anything but the second-change rule.
  double tickCount = 0.0;
  int lastSecond = 0;
  // Radians; recomputed by every frame right after the dial, read by the
  // clockwork of the same frame.
  double driveAngle = 0.0;

  // The window's client area and the engine's sizes in pixels, kept current
  // by UpdateEngineSize (or SetEngineSize).
  int clientWidth = 0;
  int clientHeight = 0;
  int housingRadius = 0;
  int eccentricity = 0;

  // The primary screen, read at window creation and again when the display
  // changes, and the back buffer of that size: a memory DC with
  // `backBufferBitmap` selected. Owned by the front end, which creates both
  // at window creation, makes them again for a new screen size and deletes
  // them at destruction (the DC first).
  int screenWidth = 0;
  int screenHeight = 0;
  HDC backBuffer = nullptr;
  HBITMAP backBufferBitmap = nullptr;

  // Which program's constants the frame uses (kelvane::kWindowDeliverable or
  // kelvane::kSaverDeliverable). Must be set before the first frame.
  const kelvane::Deliverable* deliverable = nullptr;
};

// --- time base ---------------------------------------------------------------

// Copies the current local time (time, then localtime) into `out`; the C
// library's own static record is not referred to afterwards.
void SnapshotLocalTime(std::tm& out);

// The tick advance of a timer message: tickCount += 1.0. Called before the
// frame that belongs to the tick.
void AdvanceTick(SceneState& state);

// The second-change rule for a frame whose snapshot has `tmSec`: a tm_sec that
// differs from lastSecond resets tickCount to 0.0; lastSecond becomes tmSec.
// Returns the dial's fraction, tickCount * 0.1 (never clamped).
double ApplySecondChange(SceneState& state, int tmSec);

// --- the frame ---------------------------------------------------------------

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
//   7. driveAngle from the deliverable;
//   8. DrawClockwork (its first pen replaces the red pen, which is deleted);
//   9. the kept pen and brush are selected again, then the last pen of the
//      frame is deleted.
// Afterwards the back buffer holds the pen and brush it held before, and every
// pen the frame created has been deleted exactly once, after deselection.
void RenderFrameAt(SceneState& state, const std::tm& time);

// --- clockwork ---------------------------------------------------------------

// Draws the twelve gears, the housing and the rotor around the centre of the
// client area (clientWidth / 2, clientHeight / 2) for state.driveAngle, with
// the angle column of state.deliverable. On entry the frame's red pen is
// selected; it selects its own pens grey, green, teal and olive in turn,
// deleting each replaced pen (the red one included) right after, and returns
// with the olive pen still selected: the caller deselects and deletes it.
// Changes nothing in `state`.
void DrawClockwork(HDC hdc, const SceneState& state);

// The engine-size rule on a plain client size, in integer arithmetic
// truncating toward zero: half = min(width, height) / 2;
// *housingRadius = half * factor / 9; *eccentricity = *housingRadius / 7.
// Factor 7 at window creation, 3 on every size change.
void ComputeEngineSize(int width, int height, int factor, int* housingRadius,
                       int* eccentricity);

// Stores the client size and the engine sizes of ComputeEngineSize in state.
void SetEngineSize(SceneState& state, int width, int height, int factor);

// --- the back buffer (the front ends own it) --------------------------------

// A memory DC compatible with `windowDC` holding a bitmap of screenWidth x
// screenHeight made compatible with `windowDC` (not with the memory DC), the
// bitmap selected and the buffer filled with the DC's initial brush, white.
// screenWidth and screenHeight must be set first.
void CreateBackBuffer(SceneState& state, HDC windowDC);

// DeleteDC on the back buffer's DC, then DeleteObject on its bitmap.
void DestroyBackBuffer(SceneState& state);

// The warning shown when the frame timer cannot be started, in code page 932:
// "タイマー失敗！" with the caption "失敗".
inline constexpr char kTimerFailedText[] =
    "\x83\x5e\x83\x43\x83\x7d\x81\x5b\x8e\xb8\x94\x73\x81\x49";
inline constexpr char kTimerFailedCaption[] = "\x8e\xb8\x94\x73";

// --- window (these two need the window layer) --------------------------------

// GetClientRect of `hwnd`: *width = right - left, *height = bottom - top.
void GetClientSize(HWND hwnd, int* width, int* height);

// SetEngineSize with the client size of `hwnd` read through GetClientSize.
void UpdateEngineSize(SceneState& state, HWND hwnd, int factor);

// What both programs do when their window is created: take the screen's
// size, make the back buffer from the window's DC (when it cannot be made,
// one line on standard error and the process ends with 1), start timer `timerId`
// every `periodMs` (when it cannot be started, the warning above is shown in
// a message box and the program goes on without frames), and size the engine
// with `factor`.
void StartScene(SceneState& state, HWND hwnd, UINT_PTR timerId, UINT periodMs, int factor);

// What both programs do when the display changes (WM_DISPLAYCHANGE): the
// screen's size is read again and, when it differs from the back buffer's,
// the back buffer is made again at the new size (white, as at creation), so
// the whole picture still fits (when it cannot be, the process ends as at
// creation). Returns whether it was made again.
bool FollowScreenSize(SceneState& state, HWND hwnd);
