// The Wayland backend's state, shared by its files: the connection and the
// compositor's globals, the monitors, our windows with their buffers, the
// seat. One State per WaylandBackend; nothing lives outside it.
//
// The files call one way: connection.cpp (the connection, the globals, the
// failure, Wait) is used by every other file; outputs.cpp keeps the monitors;
// windows.cpp makes the windows with the roles of shell_roles.cpp (xdg-shell
// and libdecor toplevels, layer surfaces); frames.cpp paces their frames;
// buffers.cpp holds the shared memory and Present; input.cpp the seat, with
// key_codes.cpp for the keys and cursors.cpp for the pointer's image;
// single_instance.cpp is alone.
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/user/backend.h"

struct libdecor;
struct libdecor_frame;
struct wl_cursor_theme;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_decoration_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zxdg_toplevel_decoration_v1;

namespace kelvane::user::wayland {

using backend::CursorShape;
using backend::Event;
using backend::Kind;
using backend::NativeWindow;
using backend::Rect;

struct State;

// One monitor (a wl_output global).
struct Output {
  State* state = nullptr;
  std::uint32_t globalName = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  // Logical position and size in the layout (from xdg-output, or worked out
  // from the mode and the scale without it).
  int logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;
  bool haveLogicalSize = false;
  int modeWidth = 0, modeHeight = 0;
  int transform = 0;  // wl_output.transform
  int scale = 1;
  std::string name;
  bool ready = false;    // its first done event came
  bool changed = false;  // something changed since the last done
};

// One shared-memory buffer of a window.
struct Buffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0;
  bool busy = false;  // the compositor holds it (attached, not yet released)
  // What changed in the window since this buffer was last brought up to
  // date: a bit a cell of buffers.cpp's grid, set where something changed;
  // everything when allStale.
  std::vector<std::uint64_t> stale;
  bool allStale = true;
};

enum class Role {
  kToplevel,         // xdg-shell toplevel (top-level windows, dialogs, fullscreen covers)
  kDecoratedToplevel,  // the same through libdecor, which draws the frame
  kLayer,            // layer-shell overlay surface (covers)
  kSubsurface,       // child of one of our windows
};

struct Window {
  State* state = nullptr;
  NativeWindow id = 0;
  Kind kind = Kind::kTopLevel;
  Role role = Role::kToplevel;
  Window* parent = nullptr;
  std::uint32_t outputName = 0;  // covers: the monitor they cover

  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  libdecor_frame* frame = nullptr;
  zwlr_layer_surface_v1* layerSurface = nullptr;
  wl_subsurface* subsurface = nullptr;
  wl_callback* frameCallback = nullptr;
  std::chrono::steady_clock::time_point frameAskedAt;  // when frameCallback was asked for
  bool reportedHidden = false;  // kCoveredWhole said, no kUncovered since

  // The size asked for (device pixels), used when the compositor leaves the
  // size to us; the size in surface coordinates that the last configure
  // gave (0: ours to choose); the scale the window draws at.
  int wantedWidth = 0, wantedHeight = 0;
  int childX = 0, childY = 0;
  // Size limits in surface coordinates (0: none), given with the role.
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  int configuredWidth = 0, configuredHeight = 0;
  int scale = 1;
  int appliedScale = 1;  // the buffer scale the surface has
  // The size now (device pixels), and the last one reported.
  int width = 0, height = 0;
  int reportedWidth = -1, reportedHeight = -1;
  int shownWidth = 0, shownHeight = 0;  // of the buffer on the surface

  bool configured = false;     // a configure was acknowledged since the last (re)mapping
  bool mapRequested = false;   // Map was called (and Unmap not since)
  bool mapReported = false;
  bool iconicRequested = false;
  bool attached = false;       // a buffer is on the surface: the compositor may show it
  bool frameWanted = false;
  bool closed = false;         // the compositor closed the surface for good (its monitor went)
  std::set<std::uint32_t> outputsEntered;  // the monitors the surface is on

  bool exposeWhenConfigured = false;  // shown, or a cover moved to another monitor
  bool roleless = false;  // hidden by Unmap: its surface gets a role when shown again
  // Kept to give a cover its role again on another monitor.
  std::string title, appId;

  CursorShape cursor = CursorShape::kArrow;
  std::vector<std::unique_ptr<Buffer>> buffers;
};

struct Seat {
  wl_seat* seat = nullptr;
  std::uint32_t capabilities = 0;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  NativeWindow pointerWindow = 0;
  NativeWindow keyboardWindow = 0;
  // A cover the keyboard left; unless the keyboard came to another of our
  // windows by the end of the same read, the cover lost it (SettleKeyboard).
  NativeWindow keyboardLeftCover = 0;
  std::uint32_t pointerSerial = 0;  // of the last enter: for set_cursor
  double pointerX = 0, pointerY = 0;  // surface coordinates in pointerWindow
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;
};

struct State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_subcompositor* subcompositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  zxdg_output_manager_v1* outputManager = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  zxdg_decoration_manager_v1* decorationManager = nullptr;
  libdecor* decorContext = nullptr;

  std::vector<std::unique_ptr<Output>> outputs;  // in the order they were announced
  bool outputsRead = false;  // the first look at them is done: changes are reported
  std::uint32_t pointerOutput = 0;  // the monitor the pointer was last seen on, 0: unknown

  std::map<NativeWindow, std::unique_ptr<Window>> windows;
  NativeWindow nextWindow = 1;

  Seat seat;
  wl_cursor_theme* cursorTheme = nullptr;
  int cursorThemeScale = 0;
  wl_surface* cursorSurface = nullptr;

  std::deque<Event> events;  // handed out by Wait
  std::string failure;
  bool failureReported = false;
  int wakeTimer = -1;  // timerfd on the boot-time clock, for Wait's timeout
  int instanceLock = -1;
  // Another descriptor that ends a wait, and what follows every wait
  // (AlsoWakeOn); kept over a reconnection, as the lock is.
  std::function<int()> extraWakeFd;
  std::function<void()> afterWait;
};

// ---- connection.cpp --------------------------------------------------------

// Records the first failure (one line) and queues kConnectionLost.
void Fail(State& s, const std::string& why);
// Checks the connection after a call that may have failed; false once failed.
bool CheckDisplay(State& s);
void Queue(State& s, Event event);
Window* FindWindow(State& s, NativeWindow id);
Window* WindowOfSurface(State& s, wl_surface* surface);

// ---- outputs.cpp -----------------------------------------------------------

void AddOutput(State& s, std::uint32_t name, std::uint32_t version);
void AddXdgOutput(State& s, Output& output);
// A wl_output global went away; true when it was one.
bool RemoveOutput(State& s, std::uint32_t name);
Output* FindOutput(State& s, std::uint32_t globalName);
Output* OutputOf(State& s, wl_output* output);
// The pointer was seen on this monitor; a new main monitor is reported as a
// display change.
void SetPointerOutput(State& s, std::uint32_t name);
// The monitor's rectangle in device pixels of the layout.
Rect DeviceRect(const Output& output);
backend::DisplayInfo ReadDisplayInfo(State& s);

// ---- shell_roles.cpp -------------------------------------------------------

// Gives a new window's surface its role (with its size limits) and makes the
// first, bufferless, commit; false when the role cannot be had.
bool AssignToplevel(State& s, Window& w, const std::string& title, const std::string& appId,
                    Output* fullscreenOn);
bool AssignDecoratedToplevel(State& s, Window& w, const std::string& title,
                             const std::string& appId);
bool AssignLayer(State& s, Window& w, Output& output);
void SetRoleTitle(Window& w, const std::string& utf8);
// Applies the window's size limits (with the next commit).
void ApplySizeLimits(Window& w);
void Minimize(Window& w);
void DestroyRole(Window& w);
// Ends libdecor's use of the connection.
void ReleaseDecorations(State& s);
// The compositor configured the window with this size in surface
// coordinates (0: ours to choose).
void OnConfigure(Window& w, int width, int height);

// ---- windows.cpp -----------------------------------------------------------

// The scale the window should draw at now; when it changed, the buffers go
// and the new size is reported.
void UpdateScale(Window& w);
// Works out the window's size in device pixels from the configure and the
// scale, reports it when it changed, and reports the mapping and the first
// frame when they are due.
void UpdateSize(Window& w);

// ---- frames.cpp ------------------------------------------------------------

// Asks for the compositor's word when the next frame is wanted (with the
// commit that shows this one).
void RequestFrame(Window& w);
// The window's frame callback goes (the window is unmapped or remade).
void ForgetFrame(Window& w);
// How long until a frame asked for is overdue (negative: none is pending),
// and the windows whose frame is overdue reported as covered whole.
std::chrono::nanoseconds UntilFrameOverdue(State& s);
void ReportOverdueFrames(State& s);

// ---- buffers.cpp -----------------------------------------------------------

// Whether the changed rectangles (bitmap coordinates, the bitmap at dstX,
// dstY) touch the window, or its size changed since its last frame.
bool ChangesAnything(const Window& w, const std::vector<Rect>& changed, int dstX, int dstY);
void DropBuffers(Window& w);
bool PresentPixels(Window& w, const backend::PixelSource& bitmap, const std::vector<Rect>& changed,
                   int dstX, int dstY);

// ---- input.cpp -------------------------------------------------------------

void BindSeat(State& s, std::uint32_t name, std::uint32_t version);
void ReleaseSeat(State& s);
// A window is going away: the seat forgets it.
void ForgetWindowInput(State& s, NativeWindow id);
// After the events of one read are handled: a cover whose keyboard went to
// none of our windows has lost its grab (kGrabLost after its kFocusOut).
void SettleKeyboard(State& s);

// ---- key_codes.cpp ---------------------------------------------------------

// Windows' virtual-key code of a key whose unshifted symbol is `keysym`.
unsigned VirtualKeyOfKeysym(xkb_keysym_t keysym);

// ---- cursors.cpp -----------------------------------------------------------

// Shows the window's cursor while the pointer is in it (after an enter, or
// when the window's cursor changed).
void ApplyCursor(State& s, Window& w);
void ReleaseCursors(State& s);

}  // namespace kelvane::user::wayland
