// Inside the screen-saver library: the state of its one window and the
// window procedure that treats messages before the program's ScreenSaverProc.
#pragma once

#include "platform/win32.h"

namespace kelvane::scrnsave {

inline constexpr char kSaverClassName[] = "WindowsScreenSaverClass";
inline constexpr char kFullScreenTitle[] = "Screen Saver";
inline constexpr char kPreviewTitle[] = "Preview";

// Beyond this many pixels (|dx| + |dy|) from the anchor, a mouse movement
// ends the full-screen saver.
inline constexpr long kMouseMoveThreshold = 4;

struct SaverWindowState {
  // Running as the preview inside `parent` (a window of another process).
  bool preview = false;
  HWND parent = nullptr;
  // The system is of the Windows 95 family (GetVersionExA): close requests
  // go through the password check there, and once one is granted the library
  // is closing. On other systems every close request is granted at once and
  // `closing` stays false.
  bool windows95Family = false;
  bool closing = false;
  // Where the cursor was at creation (screen coordinates), at the movement
  // that last asked to close, or after the last change of the screen.
  POINT anchor{0, 0};
  // Where the window system tells the pointer's place only once it shows
  // over one of the saver's windows (Wayland), the anchor is that place.
  bool anchorKnown = false;
  // The input method the window had before the library detached it.
  HIMC savedInputContext = nullptr;
  // Full screen: the monitor the window covers (the primary one).
  RECT screenRect{0, 0, 0, 0};
};

// The one window's state (the library runs one saver per process).
SaverWindowState& WindowState();
// Full screen: the anchor, once the pointer's place is first known (at once
// where the window system tells it at any time).
void LearnAnchor();

// The class's window procedure.
LRESULT CALLBACK SaverWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                 LPARAM lParam);

// Full screen: puts the window on the primary monitor (when it is not there
// already) and a black cover window of the library's over every other
// monitor, adding, moving and removing covers to match the monitors of now.
void FollowMonitors(HWND saver);
// Destroys the covers.
void RemoveCovers();

// Registers the saver class with SaverWindowProc; false when that fails.
bool RegisterSaverClass(HINSTANCE instance);

// The whole run of the library for a process command line (WinMain): the
// mode's exit code, 0 or -1.
int RunScreenSaver(HINSTANCE instance, const char* commandLine);

}  // namespace kelvane::scrnsave
