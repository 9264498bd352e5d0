// What a screen saver and a desktop clock need from the window layer beyond
// the Win32 subset of win32.h: the monitors and the screen's area, the input
// grabs and the input focus, the single-instance claim, the termination
// signals, the display's power, the program's icon; and, for tests and
// measurements, the MIT-SHM switch and count and CloseWindowLayer.
//
// Who calls what:
//   - the screen-saver library (platform/scrnsave/, so kelvane_saver): the
//     monitors and the screen's area (one cover window per monitor), the grabs,
//     the focus, the single-instance claim (and OtherProgramsWindowsFound),
//     the termination signals, DropTicksWhileDisplayAsleep, and RunOnX11Only
//     for the preview;
//   - kelvane (window/program_icon.cpp): SetProgramIcon and SetProgramAppId;
//   - tests: GetPrimaryMonitorRect, SharedMemoryPuts and CloseWindowLayer,
//     besides the calls above; the MIT-SHM switch is read from the
//     environment, where tests and measurements set it.
//
// Built for Windows, the monitors and the screen's area, the input focus, the
// single-instance claim, the display's power and the program's icon are done
// with the system's own calls (platform/windows/); the input grabs, the
// termination signals, MIT-SHM and CloseWindowLayer belong to X11 and are not
// there.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace kelvane::user {

// --- monitors ---------------------------------------------------------------

// The primary monitor's rectangle in root-window coordinates (left and top may
// be non-zero when several monitors are side by side). Without RandR, or when
// no monitor is marked primary, the whole screen. The size is what
// GetSystemMetrics(SM_CXSCREEN / SM_CYSCREEN) answers. FALSE only when no
// display can be reached (and then the process has already ended, as every
// layer call that needs the display does: one line on standard error naming
// the display, exit code 1).
BOOL GetPrimaryMonitorRect(RECT* rect);

// Every monitor's rectangle, the primary one (as above) first. The primary
// one is the monitor RandR marks primary; when none is marked, the one that
// contains (0, 0); else the first one listed. A monitor is only its part on
// the screen, and one with no part there is left out. Without RandR, or when
// it lists no monitor, the whole screen alone. Last, each other X screen of
// the display as one monitor: the desktop has them side by side to the right
// of the program's screen (at x = its width, then on, tops at 0), and a
// top-level window made in one of their areas lives on that screen (where
// the server fills it with its class brush's colour: its DCs draw nothing).
std::vector<RECT> GetMonitorRects();

// The whole screen (the program's root window) in the same coordinates:
// monitors need not cover all of it.
RECT GetScreenArea();

// --- the full-screen saver ----------------------------------------------------

// Takes the keyboard and pointer grabs (on the root window, events still going
// to this program's own windows), trying until `timeoutMs` has passed while
// another client holds either. TRUE when both are held; FALSE when not, and
// then neither is.
BOOL TakeInputGrabs(DWORD timeoutMs);

// Remembers which window has the input focus now; RestoreInputFocus gives it
// back to that window, if it still exists and is viewable, unless another
// client has set the focus elsewhere since.
void RememberInputFocus();
void RestoreInputFocus();

// Claims, for the life of the process, the X selections `name`_S<n> of every
// screen n of the display, all at once or none: the atomic way for one
// program to be the only one of its kind on a display. TRUE when this process
// holds them now (or held them already); FALSE when another client holds any.
BOOL ClaimScreenSelection(const char* name);
// Whether any client (this process included) holds one of them now.
BOOL ScreenSelectionHeld(const char* name);
// Whether FindWindowA finds other programs' windows: TRUE on X11 and
// Windows; FALSE on Wayland, where a client sees its own windows only (and
// the claim above is a lock in the session's runtime folder).
BOOL OtherProgramsWindowsFound();

// Keeps the window layer on X11, whatever the environment says (the programs
// otherwise run on Wayland in a Wayland session): for the modes that live in
// another X client's window. Called before any other call of the layer.
void RunOnX11Only();

// From now on SIGTERM, SIGHUP and SIGINT (those the process does not ignore)
// post WM_CLOSE to `hwnd` from the message loop, the first of them only; a
// second signal of the same kind ends the process at once.
// CaughtTerminationSignal says which came (0: none); EndBySignal then ends
// the process by it, after what was sent to the display has reached it, so
// that whoever started the program sees how it was ended.
void CloseOnTerminationSignals(HWND hwnd);
int CaughtTerminationSignal();
[[noreturn]] void EndBySignal(int sig);

// Drops the timer ticks of `hwnd` while the display's monitors are in DPMS
// standby, suspend or off: whatever those ticks would draw shows nowhere. The
// monitor's state is asked at most once for each tick that comes due; the
// ticks come again at the first one due after it is on.
void DropTicksWhileDisplayAsleep(HWND hwnd);

// --- the program's icon ----------------------------------------------------

// What a Windows program carries as its icon resource: `draw(size)` gives the
// icon as a square of size x size pixels, row by row, each 0xAARRGGBB with
// straight alpha. From then on every top-level window the program creates
// carries it as _NET_WM_ICON, in each of `sizes` (drawn once, at the first
// such window) that fits in one request to the server, smallest first.
using IconDrawer = std::vector<std::uint32_t> (*)(int size);
void SetProgramIcon(IconDrawer draw, std::vector<int> sizes);
// The name of the program's desktop entry without ".desktop": the app id of
// its top-level windows on Wayland, where compositors find its name and icon
// by it. (X11 and Windows know the program by its class and file.)
void SetProgramAppId(const char* id);

// --- shared memory with the X server -----------------------------------------

// KELVANE_NO_MIT_SHM=1 (any value but empty or "0") in the environment keeps
// bitmaps out of MIT-SHM memory: back buffers then live in ordinary memory and
// reach their window with XPutImage, as on a server without the extension.
// Read each time a bitmap compatible with a window DC is made.
inline constexpr const char* kNoSharedMemoryVariable = "KELVANE_NO_MIT_SHM";

// How many XShmPutImage requests the process has sent (whether a bitmap is
// in shared memory: gdi::IsSharedWithDisplay).
long SharedMemoryPuts();

// --- tests in one process ---------------------------------------------------

// Ends everything the layer holds: destroys every window (sending no
// messages), forgets classes, timers and queued messages, and closes the
// display connection. The next call that needs a display opens $DISPLAY
// afresh. For test programs that run the layer against one server per test.
void CloseWindowLayer();

}  // namespace kelvane::user
