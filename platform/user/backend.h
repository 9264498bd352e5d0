// The narrow interface between the window layer and a window system: native
// windows by id, the monitors, the kinds of window, the pixels to show and one
// neutral event record. No window system's type and no Win32 message appears
// here; the layer above turns these into Win32's messages and rules.
//
// Usage, for every backend:
// - Connect first; every other call needs a connection. A backend that has
//   failed (the display went away, a protocol error, memory that cannot be
//   had) reports it once as an event of type kConnectionLost, with the
//   reason in Event::text; from then on its calls do nothing and return
//   0/false/empty.
// - Sizes and positions are in the pixels the program draws in (device
//   pixels): a window's size is the size of the bitmap that fills it.
// - Events are handed over only from Wait, never from inside another call.
// - The layer's DCs draw into CreateSurface's surface where the backend has
//   one (X11), else through AllocateBitmap and Present (Wayland).
// - HWND and NativeWindow are one number: the layer's window is the
//   backend's, and the backend keeps its own part of it under that number.
//
//   Backend& b = ...;                       // X11 or Wayland
//   std::string why;
//   if (!b.Connect(&why)) { report(why); }
//   NativeWindow w = b.Create({Kind::kTopLevel, 0, 0, 0, 640, 480});
//   b.Map(w, false);
//   b.Wait(std::chrono::milliseconds(100), [](const Event& e) { ... });
//   b.Present(w, pixels, {{0, 0, 640, 480}}, 0, 0);
//   b.Disconnect();
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/window_surface.h"

// Xlib's X.h names a class of QueryBestSize so; nothing here uses it.
#undef CursorShape

namespace kelvane::user::backend {

// A native window. 0: none. Each backend numbers its own.
using NativeWindow = std::uint64_t;

// One monitor, in device pixels of the layout.
struct Monitor {
  int x = 0, y = 0, width = 0, height = 0;
  std::string name;  // as the window system calls it ("HEADLESS-1"), may be empty
  int scale = 1;     // device pixels per logical pixel
};

struct DisplayInfo {
  int screenWidth = 0, screenHeight = 0;  // the bounding box of every monitor
  // The main monitor first (where a window system names none: the one under
  // the pointer when that is known, else the first one it announced).
  std::vector<Monitor> monitors;
  int dpi = 96;    // of the main monitor
  int depth = 24;  // bits a pixel of the screen
};

enum class Kind {
  kTopLevel,      // an ordinary managed window: decorated, resizable, closable
  kDialog,        // an owned top-level (a message box): fixed size, over its owner
  kChild,         // a child of one of our windows, at x, y in it
  kForeignChild,  // a child of another client's window (where the system has them)
  kCover,         // above everything, covering one monitor, taking the keyboard
};

struct WindowRequest {
  Kind kind = Kind::kTopLevel;
  NativeWindow parent = 0;  // kDialog: the owner; kChild: the parent
  int x = 0, y = 0, width = 0, height = 0;
  bool explicitPosition = false;
  std::string title;      // UTF-8
  std::string className;  // the program's class (X11's WM_CLASS)
  // The program's desktop entry ("org.kelvane.Kelvane"), by which Wayland
  // compositors know it: its app id; empty: className.
  std::string appId;
  // What a window manager is told of a top-level window or a dialog, where
  // it has the notion: whether the user may resize it, whether it has a
  // frame, whether it stays above ordinary windows.
  bool resizable = true;
  bool decorated = true;
  bool keepAbove = false;
  // Put above its siblings whenever it is shown (popups).
  bool raised = false;
  // The colour the window system shows in it before the program first draws
  // (0x00RRGGBB), or -1: none (what was there stays until then).
  long background = -1;
};

// kInherited: whatever the window system shows where the program sets none
// (its parent's, or the system's own).
enum class CursorShape { kArrow, kHidden, kInherited };

// A rectangle of pixels: x, y of its top-left pixel, and its size.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// 32-bit 0x00RRGGBB pixels, rows `stride` pixels apart, top row first.
struct PixelSource {
  const std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, stride = 0;
};

// One event. Which fields mean something depends on the type.
struct Event {
  enum class Type {
    kConfigured,      // the window's new size (width, height)
    kMoved,           // x, y
    kMapped,
    kUnmapped,
    kIconified,
    kRestored,
    kExposed,         // x, y, width, height need drawing again
    kCoveredWhole,
    kUncovered,
    kCloseRequested,  // the user asked to close it
    kFocusIn,         // the keyboard focus came to the window
    kFocusOut,
    kKeyDown,         // virtualKey, scanCode, character (0: none), modifiers, time,
                      // rootX, rootY
    kKeyUp,
    kButtonDown,      // button (1 left, 2 middle, 3 right), x, y, rootX, rootY, time
    kButtonUp,
    kMotion,          // x, y in the window, rootX, rootY in the layout, time
    kEnter,           // the pointer came into the window (x, y, rootX, rootY)
    kLeave,
    kDestroyed,
    kHostResized,     // the window it lives in (a foreign parent, a monitor) changed size
    kHostHidden,
    kHostShown,
    kHostGone,        // the window or monitor it lives in went away
    kDisplayChanged,  // monitors added, removed, moved or resized
    kGrabLost,
    kFrameWanted,     // the window can show a new frame now
    kConnectionLost,  // the backend failed for good; text says why
  };
  Type type = Type::kConfigured;
  NativeWindow window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int rootX = 0, rootY = 0;
  unsigned virtualKey = 0;  // Windows' virtual-key code
  unsigned scanCode = 0;    // the key's place on the keyboard (0-255), as the system numbers it
  char character = 0;       // the ASCII character the key typed, or 0
  int button = 0;
  unsigned modifiers = 0;   // kShift | kControl | kAlt while the event happened
  std::uint32_t time = 0;   // milliseconds, the window system's clock
  std::string text;         // kConnectionLost: the reason
};

// Modifier bits of Event::modifiers: the keys, and the mouse buttons held
// (where the window system says; before the event's own press or release).
inline constexpr unsigned kShift = 1, kControl = 2, kAlt = 4;
inline constexpr unsigned kLeftButton = 8, kMiddleButton = 16, kRightButton = 32;


// One window system, as the window layer sees it. The layer holds one backend
// for the life of its connection; every call comes from the thread that runs
// the message loop.
class Backend {
 public:
  virtual ~Backend() = default;

  // Opens the connection (the display named by the environment). False with
  // the reason in *whyNot (one line) when there is none.
  virtual bool Connect(std::string* whyNot) = 0;
  // Destroys every window and closes the connection.
  virtual void Disconnect() = 0;

  // The monitors and the layout they make, read again on each call.
  virtual DisplayInfo ReadDisplay() = 0;

  virtual NativeWindow Create(const WindowRequest& want) = 0;
  // A new position and size (the window system may override them).
  virtual void Configure(NativeWindow window, int x, int y, int width, int height) = 0;
  // Shows it; `iconic`: minimised. A window shown already is minimised by
  // an iconic Map, and a minimised one restored by a Map that is not.
  virtual void Map(NativeWindow window, bool iconic) = 0;
  virtual void Unmap(NativeWindow window) = 0;
  virtual void Destroy(NativeWindow window) = 0;
  virtual void SetTitle(NativeWindow window, const std::string& utf8) = 0;

  // The keyboard and pointer for `window` (a cover), waiting up to
  // `timeoutMs` for them; false when they could not be had.
  virtual bool GrabInput(NativeWindow window, int timeoutMs) = 0;
  virtual void ReleaseInput() = 0;
  // Where the keyboard focus is now, to be given back by RestoreFocus.
  virtual void RememberFocus() = 0;
  virtual void RestoreFocus() = 0;

  // The one instance of `name` on this display or session; false when
  // another process has it.
  virtual bool ClaimSingleInstance(const char* name) = 0;
  // Whether the display's monitors are asleep (power saving).
  virtual bool DisplayAsleep() = 0;
  // A window in another client's window (kForeignChild): whether that
  // window or one of its ancestors is hidden, as far as is known now. Never
  // waits: a backend that has to ask has the answer at a later call.
  virtual bool HostHidden(NativeWindow window) {
    (void)window;
    return false;
  }
  // Whether a new frame of `window` would be seen now: false while the window
  // system shows none of it (hidden, minimised, on no monitor) or has not
  // yet taken the last one, where it says so; the layer drops the window's
  // timer ticks meanwhile.
  virtual bool FrameWanted(NativeWindow window) const {
    (void)window;
    return true;
  }
  virtual void SetCursor(NativeWindow window, CursorShape shape) = 0;
  // Sends what was asked so far, where the backend buffers its requests.
  virtual void Flush() {}

  // What the DCs of `window` (0: the whole screen) draw into, where the
  // backend has its own; null: the layer draws through AllocateBitmap and
  // Present.
  virtual std::unique_ptr<gdi::WindowSurface> CreateSurface(NativeWindow window) {
    (void)window;
    return nullptr;
  }

  // Memory for a bitmap the windows are drawn from, where the window system
  // can read it in place; null: ordinary memory.
  virtual std::unique_ptr<gdi::BitmapMemory> AllocateBitmap(int width, int height) = 0;
  // Shows the rectangles `changed` (bitmap coordinates) of `bitmap`, its
  // top-left pixel at (dstX, dstY) of the window. False when nothing could
  // be shown.
  virtual bool Present(NativeWindow window, const PixelSource& bitmap,
                       const std::vector<Rect>& changed, int dstX, int dstY) = 0;

  // Waits up to `timeout` (negative: no limit) for the window system's
  // events and hands each to `deliver`; returns early when events came.
  virtual void Wait(std::chrono::nanoseconds timeout,
                    const std::function<void(const Event&)>& deliver) = 0;
};

}  // namespace kelvane::user::backend
