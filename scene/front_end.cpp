/*
 * Ties the scene to its window's life: StartScene makes the back buffer, timer and engine size,
 * FollowScreenSize replaces the buffer after a screen size change, and EndScene frees it and posts
 * the quit message. The buffer is as large as the screen, so resizing the window needs no new one.
 */
#include "scene/front_end.h"

#include <cstdio>
#include <cstdlib>

#include "platform/cp932.h"
#include "platform/program_name.h"
#include "scene/back_buffer.h"

namespace {

// Without a back buffer nothing could ever be shown: say so and end, rather
// than leave a window that stays black.
void CreateBackBufferOrEnd(SceneState& state, HDC windowDC) {
  CreateBackBuffer(state, windowDC);
  if (state.backBuffer != nullptr && state.backBufferBitmap != nullptr) return;
  std::fprintf(stderr, "%s: cannot make a back buffer of %d x %d pixels\n",
               kelvane::ProgramName(), state.screenWidth, state.screenHeight);
  std::exit(1);
}

void ReadScreenSize(SceneState& state) {
  state.screenWidth = GetSystemMetrics(SM_CXSCREEN);
  state.screenHeight = GetSystemMetrics(SM_CYSCREEN);
}

}  // namespace

void StartScene(SceneState& state, HWND hwnd) {
  const kelvane::Variant& variant = *state.variant;
  // Must come before the back buffer, which takes its dimensions from these fields.
  ReadScreenSize(state);

  HDC windowDC = GetDC(hwnd);
  CreateBackBufferOrEnd(state, windowDC);

  // A failed timer only brings a warning: the scene still starts, but without timer ticks.
  if (SetTimer(hwnd, variant.timerId, variant.timerPeriodMs, nullptr) == 0) {
    MessageBoxCp932(hwnd, kTimerFailedText, kTimerFailedCaption, MB_ICONWARNING | MB_OK);
  }
  UpdateEngineSize(state, hwnd, variant.creationFactor);
  ReleaseDC(hwnd, windowDC);
}

bool FollowScreenSize(SceneState& state, HWND hwnd) {
  if (GetSystemMetrics(SM_CXSCREEN) == state.screenWidth &&
      GetSystemMetrics(SM_CYSCREEN) == state.screenHeight)
    return false;
  // Freed first, because CreateBackBuffer overwrites both handles and the old ones would leak.
  DestroyBackBuffer(state);
  ReadScreenSize(state);
  HDC windowDC = GetDC(hwnd);
  CreateBackBufferOrEnd(state, windowDC);
  ReleaseDC(hwnd, windowDC);
  return true;
}

void EndScene(SceneState& state) {
  DestroyBackBuffer(state);
  PostQuitMessage(0);
}
