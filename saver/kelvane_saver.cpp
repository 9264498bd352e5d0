// kelvane_saver: the clockwork as a screen saver. The screen-saver library
// supplies the entry, the window and the message loop; this file supplies
// what the library calls by name.
#include "platform/scrnsave.h"
#include "scene/deliverable.h"
#include "scene/scene.h"

namespace {

SceneState scene{.deliverable = &kelvane::kSaverDeliverable};

constexpr UINT_PTR kTimerId = 100;
constexpr UINT kTimerPeriodMs = 100;
constexpr int kCreationFactor = 7;
constexpr int kResizeFactor = 3;

void DrawFrame(HWND hwnd) {
  AdvanceTick(scene);
  HDC dc = GetDC(hwnd);
  RenderFrame(scene);
  BitBlt(dc, 0, 0, scene.screenWidth, scene.screenHeight, scene.backBuffer, 0,
         0, SRCCOPY);
  ReleaseDC(hwnd, dc);
}

void DestroySaver() {
  DestroyBackBuffer(scene);
  PostQuitMessage(0);
}

}  // namespace

LRESULT WINAPI ScreenSaverProc(HWND hwnd, UINT message, WPARAM wParam,
                               LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      StartScene(scene, hwnd, kTimerId, kTimerPeriodMs, kCreationFactor);
      return 0;
    case WM_SIZE:
      UpdateEngineSize(scene, hwnd, kResizeFactor);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_TIMER:  // whatever the timer id
      DrawFrame(hwnd);
      return 0;
    case WM_DISPLAYCHANGE:
      FollowScreenSize(scene, hwnd);
      return 0;
    case WM_DESTROY:
      DestroySaver();
      return 0;
    default:
      return DefScreenSaverProc(hwnd, message, wParam, lParam);
  }
}

BOOL WINAPI ScreenSaverConfigureDialog(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

BOOL WINAPI RegisterDialogClasses(HANDLE) { return FALSE; }
