// A window class and a window as the window layer keeps them whatever the
// window system: what Win32 says about them (styles, parent, title, client
// size, shown and minimized, the update region, WM_SIZE sent, the last
// press for double clicks). The window system keeps its own part of a
// window under the same number: the HWND is the backend's native window.
#pragma once

#include <memory>
#include <string>

#include "platform/user/layer_surface.h"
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

  // CS_OWNDC: the window's one DC, and what it draws into.
  HDC ownDC = nullptr;
  std::unique_ptr<LayerSurface> ownSurface;

  int disabled = 0;  // modal boxes owned by it that are open
  bool takeFocus = false;  // asks for the keyboard focus when mapped (dialogs)
  bool destroying = false;

  // Double clicks (CS_DBLCLKS): the last button press.
  int lastButton = 0;  // 0: none to make a double click of
  unsigned long lastPressTime = 0;
  int lastPressX = 0, lastPressY = 0;
};

// Client rectangle: {0, 0, width, height}, or empty while iconified.
RECT ClientRect(const WindowRecord* w);

// One of our windows that is alive (not yet destroyed), or nullptr
// (window_tree.cpp).
WindowRecord* FindWindow(HWND hwnd);

}  // namespace kelvane::user
