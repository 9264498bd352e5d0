// A window class and a window as the window layer keeps them whatever the
// window system: what Win32 says about them (styles, parent, title, client
// size, shown and minimized, the update region, WM_SIZE sent), with the
// window system's own part of a window behind `backend` (defined by the
// backend: platform/user/x11/layer.h).
#pragma once

#include <memory>
#include <string>

#include "platform/user/update_region.h"
#include "platform/win32.h"

namespace kelvane::user {

struct WindowClass {
  std::string name;  // as registered
  UINT style = 0;
  WNDPROC proc = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  HINSTANCE instance = nullptr;
  ATOM atom = 0;
};

// The window system's part of a window.
struct BackendWindow;

struct WindowRecord {
  HWND hwnd = nullptr;
  const WindowClass* cls = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string title;  // code page 932

  // WS_CHILD: the parent (ours or another client's window); otherwise the owner.
  HWND parent = nullptr;
  bool child = false;
  bool foreignParent = false;

  // Client area: origin in the parent and size.
  int x = 0, y = 0;
  int width = 0, height = 0;

  bool visible = false;    // shown (WS_VISIBLE)
  bool mapped = false;     // the window system says it is on the screen
  bool exposed = false;    // its contents were exposed since it was mapped
  bool iconified = false;  // the window system says it is minimized
  bool obscured = false;   // covered whole by other windows
  // Its timer ticks are dropped while the monitor sleeps.
  bool ticksNeedDisplayOn = false;

  // The last WM_SIZE sent, so later ones go out only on a change.
  bool sizeSent = false;
  int sentType = -1;
  int sentWidth = -1, sentHeight = -1;

  UpdateRegion update;
  bool painting = false;  // between BeginPaint and EndPaint

  // CS_OWNDC: the window's one DC.
  HDC ownDC = nullptr;

  int disabled = 0;  // modal boxes owned by it that are open
  bool takeFocus = false;  // asks for the keyboard focus when mapped (dialogs)
  bool destroying = false;

  std::unique_ptr<BackendWindow> backend;
};

// Client rectangle: {0, 0, width, height}, or empty while iconified.
RECT ClientRect(const WindowRecord* w);

// Provided by the backend (x11: registry.cpp, properties.cpp):
// One of our windows that is alive (not yet destroyed), or nullptr.
WindowRecord* FindWindow(HWND hwnd);
// Gives the window system the window's title, after it changed.
void SetTitleProperties(WindowRecord* w);

}  // namespace kelvane::user
