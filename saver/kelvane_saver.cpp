// kelvane_saver: the clockwork as a screen saver. The screen-saver library
// supplies the entry, the window and the message loop; this file supplies
// what the library calls by name.
#include "platform/scrnsave.h"
#include "scene/frame.h"
#include "front_end/front_end.h"
#include "scene/variant.h"

namespace {

kelvane::SceneState scene{.variant = &kelvane::kSaverVariant};

void DrawFrame(HWND hwnd) {
  kelvane::AdvanceTick(scene);
  HDC dc = GetDC(hwnd);
  kelvane::RenderFrame(scene);
  BitBlt(dc, 0, 0, scene.screenWidth, scene.screenHeight, scene.backBuffer, 0,
         0, SRCCOPY);
  ReleaseDC(hwnd, dc);
}

}  // namespace

LRESULT WINAPI ScreenSaverProc(HWND hwnd, UINT message, WPARAM wParam,
                               LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      kelvane::StartScene(scene, hwnd);
      return 0;
    case WM_SIZE:
      kelvane::FollowClientSize(scene, hwnd);
      kelvane::UpdateEngineSize(scene, hwnd, scene.variant->resizeFactor);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_TIMER:  // whatever the timer id
      DrawFrame(hwnd);
      return 0;
    case WM_DISPLAYCHANGE:
      kelvane::FollowScreenSize(scene, hwnd);
      return 0;
    case WM_DESTROY:
      kelvane::EndScene(scene);
      return 0;
    default:
      return DefScreenSaverProc(hwnd, message, wParam, lParam);
  }
}

BOOL WINAPI ScreenSaverConfigureDialog(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

BOOL WINAPI RegisterDialogClasses(HANDLE) { return FALSE; }
