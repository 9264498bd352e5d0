// The screen-saver library: a program built on it supplies no WinMain, window
// class, window or message loop of its own. The library reads the command line
// (see scrnsave/command_line.h), runs the full-screen saver, the preview or
// the configuration, and ends the process with the mode's exit code.
//
// The library's window (class "WindowsScreenSaverClass", title "Screen Saver"
// full screen or "Preview" inside the host window) passes its messages to the
// program's ScreenSaverProc, after its own treatment:
//   WM_CREATE      the cursor position becomes the anchor for mouse movement;
//                  full screen hides the cursor
//   WM_DESTROY     posts the quit message
//   WM_SETTEXT     returns 0, never passed on
//   WM_PAINT       full screen hides the cursor
//   WM_TIMER       yields the rest of the time slice (Sleep(0))
//   WM_SYSCOMMAND  full screen: SC_SCREENSAVE, SC_NEXTWINDOW, SC_PREVWINDOW
//                  return 0, never passed on
//   WM_HELP, WM_CONTEXTMENU
//                  preview: posted to the host window (wParam the host's
//                  handle), return 1, never passed on
//   WM_DISPLAYCHANGE
//                  full screen: the window moves to the primary monitor and
//                  the covers follow the monitors; then passed on
// Everything else reaches ScreenSaverProc unchanged.
//
// Full screen, the library first claims the screen (one saver per screen: a
// second start brings the running one to the front and exits with 0) and
// takes the keyboard and pointer (when another program keeps either for a
// second, it exits with -1 and one line on standard error, showing nothing).
// Its window covers the primary monitor, and a black window of the library's
// covers each other monitor; input over those is input to the saver's window.
// When the saver ends, the window that had the input focus gets it back.
#pragma once

#include "platform/win32.h"

// --- supplied by the program -------------------------------------------------

// Receives the messages of the saver window; hands every message it does not
// handle to DefScreenSaverProc and returns its result.
LRESULT WINAPI ScreenSaverProc(HWND hWnd, UINT message, WPARAM wParam,
                               LPARAM lParam);

// The configuration dialog's procedure (shown only when RegisterDialogClasses
// returns TRUE).
BOOL WINAPI ScreenSaverConfigureDialog(HWND hDlg, UINT message, WPARAM wParam,
                                       LPARAM lParam);

// Called before the configuration dialog; FALSE means there is none and the
// configuration mode shows nothing.
BOOL WINAPI RegisterDialogClasses(HANDLE hInst);

// --- supplied by the library -------------------------------------------------

// The default treatment of the saver window's messages. In the preview, every
// message goes to DefWindowProcA. Full screen:
//   WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN,
//   and WM_ACTIVATEAPP with wParam FALSE post WM_CLOSE to the window;
//   WM_MOUSEMOVE posts WM_CLOSE once the cursor is more than 4 pixels
//   (|dx| + |dy|) away from the anchor, which then moves to the cursor;
//   smaller movements change nothing, so they add up;
//   WM_SETCURSOR hides the cursor and returns TRUE;
//   WM_SHOWWINDOW that shows the window hides the cursor;
//   WM_CLOSE destroys the window (through DefWindowProcA).
// Every message except WM_SETCURSOR then goes to DefWindowProcA, whose result
// is returned.
LRESULT WINAPI DefScreenSaverProc(HWND hWnd, UINT message, WPARAM wParam,
                                  LPARAM lParam);

// Set by the library before its window is created.
extern HINSTANCE hMainInstance;
// The saver window, from its WM_CREATE until it is destroyed.
extern HWND hMainWindow;
// TRUE while running as the preview inside a host window.
extern BOOL fChildPreview;
