// kelvane: the clockwork in an ordinary resizable window. The window's
// procedure keeps one scene: the back buffer made at creation, a tick counted
// on every timer message, a frame drawn into the back buffer and blitted to
// the window on every paint.
#include <cstdio>

#include "platform/cp932.h"
#include "platform/win32.h"
#include "scene/frame.h"
#include "front_end/front_end.h"
#include "scene/variant.h"

namespace {

kelvane::SceneState scene{.variant = &kelvane::kWindowVariant};

constexpr char kClassName[] = "kelvane";
// "ケルベーン" in code page 932.
constexpr char kTitle[] = "\x83\x50\x83\x8b\x83\x78\x81\x5b\x83\x93";

void PaintScene(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC paintDC = BeginPaint(hwnd, &ps);
  kelvane::RenderFrame(scene);
  BitBlt(paintDC, 0, 0, scene.screenWidth, scene.screenHeight, scene.backBuffer, 0, 0,
         SRCCOPY);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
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
      kelvane::AdvanceTick(scene);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      PaintScene(hwnd);
      return 0;
    case WM_DISPLAYCHANGE:
      if (kelvane::FollowScreenSize(scene, hwnd)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_DESTROY:
      kelvane::EndScene(scene);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int nCmdShow) {
  if (!hPrevInstance) {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = nullptr;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;  // erasing paints nothing
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc)) return 0;
  }

  HWND hwnd = kelvane::CreateWindowExCp932(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW,
                                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                           CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  if (!hwnd) {
    // No window, no quit message: the loop below would wait for ever.
    std::fprintf(stderr, "kelvane: cannot create its window\n");
    return 1;
  }
  ShowWindow(hwnd, nCmdShow);
  UpdateWindow(hwnd);

  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}
