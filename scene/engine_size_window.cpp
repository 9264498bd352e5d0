#include <errno.h>

#include <cstdio>
#include <cstdlib>

#include "scene/scene.h"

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
  SetEngineSize(state, width, height, factor);
}

namespace {

// Without a back buffer nothing could ever be shown: say so and end, rather
// than leave a window that stays black.
void CreateBackBufferOrEnd(SceneState& state, HDC windowDC) {
  CreateBackBuffer(state, windowDC);
  if (state.backBuffer != nullptr && state.backBufferBitmap != nullptr) return;
  std::fprintf(stderr, "%s: cannot make a back buffer of %d x %d pixels\n",
               program_invocation_short_name, state.screenWidth, state.screenHeight);
  std::exit(1);
}

void ReadScreenSize(SceneState& state) {
  state.screenWidth = GetSystemMetrics(SM_CXSCREEN);
  state.screenHeight = GetSystemMetrics(SM_CYSCREEN);
}

}  // namespace

void StartScene(SceneState& state, HWND hwnd, UINT_PTR timerId, UINT periodMs, int factor) {
  ReadScreenSize(state);

  HDC windowDC = GetDC(hwnd);
  CreateBackBufferOrEnd(state, windowDC);

  if (SetTimer(hwnd, timerId, periodMs, nullptr) == 0) {
    MessageBoxA(hwnd, kTimerFailedText, kTimerFailedCaption, MB_ICONWARNING | MB_OK);
  }
  UpdateEngineSize(state, hwnd, factor);
  ReleaseDC(hwnd, windowDC);
}

bool FollowScreenSize(SceneState& state, HWND hwnd) {
  if (GetSystemMetrics(SM_CXSCREEN) == state.screenWidth &&
      GetSystemMetrics(SM_CYSCREEN) == state.screenHeight)
    return false;
  DestroyBackBuffer(state);
  ReadScreenSize(state);
  HDC windowDC = GetDC(hwnd);
  CreateBackBufferOrEnd(state, windowDC);
  ReleaseDC(hwnd, windowDC);
  return true;
}
