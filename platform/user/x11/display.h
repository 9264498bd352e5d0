// The one X connection of the process and what belongs to it: atoms, the
// error handlers, error traps for requests on windows that may not exist, the
// layout of the screens and their monitors (RandR), and the extensions used.
// Opening it waits for one round trip beyond Xlib's own: the atoms, with the
// questions about the extensions; the layout's questions go out then, and
// their answers are read when first needed.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace kelvane::user::x11 {

struct Atoms {
  Atom wmProtocols, wmDeleteWindow, wmState, wmChangeState, wmClientLeader;
  Atom netWmPing, netWmPid, netWmName, netWmIconName, utf8String;
  Atom netWmState, netWmStateHidden, netWmStateAbove, netWmStateFullscreen;
  Atom netActiveWindow, netWmWindowType, netWmWindowTypeNormal, netWmWindowTypeDialog;
  Atom motifWmHints, netWmIcon;
};

// The connection, opened on first use from $DISPLAY. When it cannot be opened
// the process ends: one line on standard error naming the display, exit 1.
Display* Connection();
// The connection if it is open, else nullptr (never opens it).
Display* ConnectionIfOpen();
// Closes it (tests); the next Connection() opens afresh.
void CloseConnection();

const Atoms& GetAtoms();
// The atoms `base`_S0 ... `base`_S<n-1>, one for each screen of the display.
// A call that opens the connection has them interned with the layer's own
// atoms, in that one round trip; else the first call for `base` interns them
// (a round trip), and later ones know them.
std::vector<Atom> ScreenAtoms(const std::string& base);

// The screen our windows live on: the one $DISPLAY names, unless UseScreen
// chose another. Root(), the visual, the depth and the screen's size are its.
int ScreenNumber();
// Moves the process to another screen of the display (the preview of a host
// window there); only before anything has been made on the first one.
void UseScreen(int screen);
::Window Root();
Visual* ScreenVisual();
int ScreenDepth();
// Whether the default visual is 24-bit TrueColor with 0xRRGGBB masks in 32-bit
// pixels, so a 0x00RRGGBB bitmap can be sent as it is.
bool PixelsMatchScreen();
// The pixel value of 0x00RRGGBB on the default visual (platform/user/x11/pixels.cpp).
unsigned long PixelOf(unsigned int rgb);

// Whether the display's monitors are in DPMS standby, suspend or off
// (platform/user/x11/dpms.cpp). A server without the extension, or with power
// management disabled, is always on. Never waits: the answer is the one to
// the question the last call asked (none yet: on).
bool DisplayAsleep();

// A monitor's rectangle in root coordinates.
struct MonitorRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const MonitorRect&) const = default;
};
// Another X screen of the display, as a whole: its number, and its area in
// the layer's desktop coordinates (screens.cpp), beside ours.
struct OtherScreen {
  int screen = 0;
  MonitorRect area;
  bool operator==(const OtherScreen&) const = default;
};
// The screen's size and its monitors, the primary one first: the monitor
// RandR marks primary, else the one that contains (0, 0), else the first one
// listed. Each monitor is its part on the screen; one with no part there is
// left out. Without RandR (1.5, with monitors), or when it lists no monitor
// (on the screen), the whole screen is the one monitor.
struct DisplayLayout {
  int screenWidth = 0, screenHeight = 0;
  std::vector<MonitorRect> monitors;  // never empty
  std::vector<OtherScreen> otherScreens;  // the display's other X screens
  bool operator==(const DisplayLayout&) const = default;
};
// The layout as read at the connection's opening (asked then, and waited
// for at the first call) or at the last change: it is read again, in one
// round trip, only once an event has said that it changed (a change
// handled, or one still waiting in the queue).
const DisplayLayout& CurrentLayout();
// Whether the layout differs from the one last reported (at the opening of
// the connection, or at the last call that answered true); reads it again
// when an event said it changed.
bool DisplayLayoutChanged();
// An event said the layout changed (RandR's, or a root's ConfigureNotify).
void NoteLayoutEvent();
// Whether `event` says the layout may have changed.
bool IsLayoutEvent(const XEvent& event);
// The primary monitor's rectangle (the first of CurrentLayout).
void PrimaryMonitor(int* x, int* y, int* width, int* height);

// ---- screens.cpp: the display's other X screens --------------------------------

// The desktop coordinates of a display of several X screens: ours at the
// origin, each other one to the right of the one before it (in screen order,
// tops at 0). Windows, monitors, the pointer and input use them throughout.
// Places the other screens, given every screen's size (by screen number) and
// our screen's width; the desktop offsets of events and windows follow from
// then on.
std::vector<OtherScreen> PlaceOtherScreens(int ownWidth, const std::vector<MonitorRect>& sizes);
// The screen whose root `window` is, or -1.
int ScreenOfRoot(::Window window);
// Where a screen's x = 0 lies in desktop coordinates (ours: 0).
int DesktopOffsetOf(int screen);

// ---- extensions.cpp: the extensions the layer uses -----------------------------

// Each is asked about as the connection opens, in the atoms' round trip, and
// used through XCB; the events the layer needs of them come through Xlib's
// queue as Xlib events (XShmCompletionEvent, XShapeEvent, and RandR's as
// their type only).
enum class Extension { kRandr, kShm, kDpms, kShape, kRender };
// Sends the questions (no wait).
void PrefetchExtensions(Display* dpy);
// Whether the server has it (the answer is in once the atoms are).
bool HasExtension(Extension extension);
// Its first event code, or 0 without it.
int ExtensionEventBase(Extension extension);
// Makes Xlib queue the extensions' events the layer reads.
void ConvertExtensionEvents(Display* dpy);
// Asks what the server's pictures can be (RENDER's version and formats, for
// cursors): sent with the layout's questions, read when a cursor is made.
void AskPictureFormats();
// RENDER's 32-bit ARGB picture format when the server can make cursors of
// it (RENDER 0.5), else 0.
unsigned int ArgbCursorFormat();
// Xlib's serial of an XCB request's 32-bit sequence number.
unsigned long FullSequence(unsigned int sequence);
// The reply to the request of `sequence`, taken through XCB, has come: every
// request before it has been handled (ErrorTrap::Errors waits for nothing).
void NoteAnswered(unsigned int sequence);

// Makes X errors of the requests made while it lives visible to the caller
// instead of the default handler. Errors are matched to the trap by the
// serial of their request, so setting one up costs nothing, and Errors()
// waits for the server only when a request of the trap may still be
// unanswered (none after a request with a reply). Errors that come after
// the trap is gone are dropped. Nests: an error counts in every trap alive
// when its request was made.
class ErrorTrap {
 public:
  ErrorTrap();
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // The errors of the trap's requests so far, once the server has handled
  // them all.
  int Errors();
  // Requests made from now on are not the trap's: it may be kept, to ask
  // Errors() later, when the answer has come by itself.
  void Stop();
  // An error came for the request of `serial` (the error handler).
  void Count(unsigned long serial) {
    if (serial >= first_ && serial < end_) ++errors_;
  }

 private:
  unsigned long first_;       // the serial of the trap's first request
  unsigned long end_ = ~0ul;  // past its last one, once stopped
  int errors_ = 0;
};

// The program's short name (for WM_CLASS and messages).
std::string ProgramName();
// Whether the window layer runs on this backend (the programs may run on
// Wayland instead): the Win32 calls that ask the X server about other
// clients' windows answer for our own windows alone otherwise.
bool LayerOnX11();

}  // namespace kelvane::user::x11
