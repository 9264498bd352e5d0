// What the two programs' window procedures do with their scene at window
// creation, on a size or display change and at destruction. This is where the
// picture's code meets the window layer (the client size, the window's DC, the
// screen's size, the frame timer, the message box); the drawing itself
// (scene/) uses GDI alone. Every constant used here (the timer, the
// engine-size factors) comes from `state.variant`, which must be set first.
#pragma once

#include "platform/win32.h"
#include "scene/state.h"

namespace kelvane {

// The warning shown when the frame timer cannot be started, in code page 932:
// "タイマー失敗！" with the caption "失敗".
inline constexpr char kTimerFailedText[] =
    "\x83\x5e\x83\x43\x83\x7d\x81\x5b\x8e\xb8\x94\x73\x81\x49";
inline constexpr char kTimerFailedCaption[] = "\x8e\xb8\x94\x73";

// The back buffer (state.screenWidth x state.screenHeight) is the primary
// screen's size, and larger wherever the window's client area is larger (a
// window or a host's window on a bigger monitor), so every frame covers the
// whole client area. The frame's geometry depends on the client size alone.

// WM_CREATE: take the screen's size, make the back buffer from the window's
// DC (when it cannot be made, one line on standard error and the process ends
// with 1), start the variant's timer (its id, every timerPeriodMs; when it
// cannot be started, the warning above is shown in a message box and the
// program goes on without frames), size the engine with the variant's
// creation factor, then FollowClientSize.
void StartScene(SceneState& state, HWND hwnd);

// WM_SIZE, before the engine is sized: when the client area has grown beyond
// the back buffer in either direction, the back buffer is made again (white)
// at the larger of the two in each; it never shrinks here. When the larger
// one cannot be made, the old one is kept (said once on standard error).
// Returns whether it was made again.
bool FollowClientSize(SceneState& state, HWND hwnd);

// WM_DISPLAYCHANGE: the screen's size is read again and, when it or the
// client area's differs from the back buffer's, the back buffer is made again
// (white, as at creation) at the larger of the screen and the client area in
// each direction, so the whole picture still fits (when it cannot be, the
// process ends as at creation). Returns whether it was made again.
bool FollowScreenSize(SceneState& state, HWND hwnd);

// WM_DESTROY: the back buffer is deleted (the DC first) and the quit message
// posted.
void EndScene(SceneState& state);

// GetClientRect of `hwnd`: *width = right - left, *height = bottom - top.
void GetClientSize(HWND hwnd, int* width, int* height);

// kelvane::SetEngineSize (scene/clockwork.h) with the client size of `hwnd`
// read through GetClientSize (WM_SIZE: with the variant's resize factor).
void UpdateEngineSize(SceneState& state, HWND hwnd, int factor);

}  // namespace kelvane
