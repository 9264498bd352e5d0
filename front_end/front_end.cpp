#include "front_end/front_end.h"

#include <cstdio>
#include <cstdlib>

#include "platform/cp932.h"
#include "platform/program_name.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"

namespace kelvane {

namespace {

// Without a back buffer nothing could ever be shown: say so and end, rather
// than leave a window that stays black.
void CreateBackBufferOrEnd(SceneState& state, HDC windowDC) {
  CreateBackBuffer(state, windowDC);
  if (state.backBuffer != nullptr && state.backBufferBitmap != nullptr) return;
  std::fprintf(stderr, "%s: cannot make a back buffer of %d x %d pixels\n",
               ProgramName(), state.screenWidth, state.screenHeight);
  std::exit(1);
}

void ReadScreenSize(SceneState& state) {
  state.screenWidth = GetSystemMetrics(SM_CXSCREEN);
  state.screenHeight = GetSystemMetrics(SM_CYSCREEN);
}

int Larger(int a, int b) { return a > b ? a : b; }

// The back buffer made again at width x height; the old one is kept when the
// new one cannot be made (said once: the window is then painted in part).
bool RemakeBackBuffer(SceneState& state, HWND hwnd, int width, int height) {
  HDC windowDC = GetDC(hwnd);
  Offscreen made = CreateOffscreen(windowDC, width, height);
  ReleaseDC(hwnd, windowDC);
  if (made.dc == nullptr || made.bitmap == nullptr) {
    static bool said = false;
    if (!said)
      std::fprintf(stderr, "%s: cannot make a back buffer of %d x %d pixels; the window is "
                   "painted only up to %d x %d\n", ProgramName(), width, height,
                   state.screenWidth, state.screenHeight);
    said = true;
    return false;
  }
  DestroyBackBuffer(state);
  state.backBuffer = made.dc;
  state.backBufferBitmap = made.bitmap;
  state.screenWidth = width;
  state.screenHeight = height;
  return true;
}

}  // namespace

void StartScene(SceneState& state, HWND hwnd) {
  const Variant& variant = *state.variant;
  ReadScreenSize(state);

  HDC windowDC = GetDC(hwnd);
  CreateBackBufferOrEnd(state, windowDC);

  if (SetTimer(hwnd, variant.timerId, variant.timerPeriodMs, nullptr) == 0) {
    MessageBoxCp932(hwnd, kTimerFailedText, kTimerFailedCaption, MB_ICONWARNING | MB_OK);
  }
  UpdateEngineSize(state, hwnd, variant.creationFactor);
  ReleaseDC(hwnd, windowDC);
  // A window or host larger than the primary screen from the start.
  FollowClientSize(state, hwnd);
}

bool FollowClientSize(SceneState& state, HWND hwnd) {
  int width = 0, height = 0;
  GetClientSize(hwnd, &width, &height);
  if (width <= state.screenWidth && height <= state.screenHeight) return false;
  return RemakeBackBuffer(state, hwnd, Larger(width, state.screenWidth),
                          Larger(height, state.screenHeight));
}

bool FollowScreenSize(SceneState& state, HWND hwnd) {
  int width = 0, height = 0;
  GetClientSize(hwnd, &width, &height);
  width = Larger(width, GetSystemMetrics(SM_CXSCREEN));
  height = Larger(height, GetSystemMetrics(SM_CYSCREEN));
  if (width == state.screenWidth && height == state.screenHeight) return false;
  DestroyBackBuffer(state);
  state.screenWidth = width;
  state.screenHeight = height;
  HDC windowDC = GetDC(hwnd);
  CreateBackBufferOrEnd(state, windowDC);
  ReleaseDC(hwnd, windowDC);
  return true;
}

void EndScene(SceneState& state) {
  DestroyBackBuffer(state);
  PostQuitMessage(0);
}

void GetClientSize(HWND hwnd, int* width, int* height) {
  RECT rect = {0, 0, 0, 0};
  GetClientRect(hwnd, &rect);
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
}

void UpdateEngineSize(SceneState& state, HWND hwnd, int factor) {
  int width = 0;
  int height = 0;
  GetClientSize(hwnd, &width, &height);
  kelvane::SetEngineSize(state, width, height, factor);
}

}  // namespace kelvane
