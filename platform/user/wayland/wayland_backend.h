// The Wayland backend of the window layer: native windows on a Wayland
// compositor, in the terms of platform/user/backend.h.
//
// What each kind of window is here:
// - kTopLevel: an xdg-shell toplevel with the app id given as className
//   ("org.kelvane.Kelvane"), a UTF-8 title, decorations drawn by the
//   compositor where it offers that (xdg-decoration), else by libdecor.
// - kDialog: a toplevel of fixed size whose parent is its owner.
// - kChild: a subsurface of one of our windows, at x, y in it.
// - kCover: on compositors with the layer shell, an overlay-layer surface of
//   the monitor that the request's rectangle names, anchored to all its edges and
//   taking the keyboard exclusively; on those without, a fullscreen toplevel
//   on that monitor. Its size is the monitor's, from the compositor.
// - kForeignChild: Wayland has no windows of other clients to live in;
//   Create returns 0.
//
// Pixels: every window keeps at least two shared-memory buffers of its size,
// so a new frame never waits for the compositor to give one back; Present
// copies the changed rectangles into a free one and damages only those.
// A Present with nothing changed commits nothing. Frames are paced by the
// compositor: after a Present, kFrameWanted comes when the compositor wants
// the next frame, and never while the window cannot be seen (hidden,
// minimised, on no monitor, its monitor off). FrameWanted() says whether one
// is wanted now. A frame not wanted within a quarter of a second is taken as
// the window hidden: kCoveredWhole, and kUncovered before the next
// kFrameWanted, as a window covered by others is reported elsewhere, so that
// the layer above draws nothing meanwhile.
//
// Scaled monitors: a window draws at the scale of the monitors it is on (the
// largest of them): its size, its input coordinates and the monitors are in
// device pixels, so a line of one pixel stays one device pixel. Fractional
// scales are drawn at the next whole scale and reduced by the compositor.
//
// Covers and input: a cover takes the keyboard when it is shown (kFocusIn);
// when the keyboard goes to a surface that is none of ours (another client's
// exclusive layer surface, a locker), the cover gets kFocusOut then
// kGrabLost. The keyboard moving between our own covers, or leaving a cover
// whose monitor went, is no grab lost. Pointer events on a cover carry their
// place in the layout (rootX, rootY); on other windows Wayland tells no
// client where they are, and the root position is the window one.
//
// The main monitor: Wayland tells a client where the pointer is only when it
// enters one of its surfaces. Until then the first monitor announced is the
// main one; once the pointer has entered a cover, its monitor is, and that
// change is reported as kDisplayChanged (so a saver that put its clock on the
// first monitor moves it to the one under the pointer).
//
// Failures (the compositor went away or closed the connection, a buffer that
// cannot be made) are reported once as kConnectionLost; the message, one
// line, is also in Failure().
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/window_surface.h"
#include "platform/user/backend.h"

namespace kelvane::user::wayland {

using backend::CursorShape;
using backend::DisplayInfo;
using backend::Event;
using backend::NativeWindow;
using backend::PixelSource;
using backend::Rect;
using backend::WindowRequest;

struct State;  // wayland_state.h

class WaylandBackend : public backend::Backend {
 public:
  WaylandBackend();
  ~WaylandBackend() override;
  WaylandBackend(const WaylandBackend&) = delete;
  WaylandBackend& operator=(const WaylandBackend&) = delete;

  // Connects to the compositor named by WAYLAND_DISPLAY (or the default
  // socket in XDG_RUNTIME_DIR) and reads its globals and monitors. False with
  // the reason in *whyNot when there is none, or it lacks what every window
  // needs (wl_compositor, wl_shm, xdg_wm_base).
  bool Connect(std::string* whyNot) override;
  // Destroys every window and closes the connection.
  void Disconnect() override;
  bool connected() const;

  // What the compositor offers, for the layer above and for tests.
  bool HasLayerShell() const;
  bool HasServerDecorations() const;

  DisplayInfo ReadDisplay() override;

  NativeWindow Create(const WindowRequest& want) override;
  // A new size for a top-level or a dialog (the compositor may override it)
  // or a child's position and size. A cover keeps its monitor's size; given
  // the rectangle of another monitor it moves there (a new surface under the
  // same id, sized by the compositor, then kExposed whole).
  void Configure(NativeWindow window, int x, int y, int width, int height) override;
  // Shows the window (its first frame then makes it appear); `iconic` asks
  // the compositor to minimise it once shown. An iconic Map of a window
  // shown already minimises it; a minimised window cannot be restored by its
  // client on Wayland (a Map that is not iconic does nothing).
  void Map(NativeWindow window, bool iconic) override;
  void Unmap(NativeWindow window) override;
  void Destroy(NativeWindow window) override;
  void SetTitle(NativeWindow window, const std::string& utf8) override;

  // Covers take the keyboard exclusively while they are shown, so the grab
  // is theirs already: true for a cover or for the screen (window 0), false
  // otherwise. Focus is the
  // compositor's to give back.
  bool GrabInput(NativeWindow window, int timeoutMs) override;
  void ReleaseInput() override;
  void RememberFocus() override;
  void RestoreFocus() override;

  // The one instance of `name` in this login session: a lock on a file in
  // XDG_RUNTIME_DIR, held until the process ends. False when another process
  // holds it (or no XDG_RUNTIME_DIR is set to hold it in).
  bool ClaimSingleInstance(const char* name) override;

  // Wayland tells clients nothing of the monitors' power: false.
  bool DisplayAsleep() override;

  void SetCursor(NativeWindow window, CursorShape shape) override;

  // Memory for a bitmap drawn for the windows: ordinary memory (null). The
  // compositor keeps the buffer a window shows until the next one replaces
  // it, so a bitmap it could read in place would have to wait for it before
  // every frame; the windows' own buffers are the memory it reads.
  std::unique_ptr<gdi::BitmapMemory> AllocateBitmap(int width, int height) override;

  // Shows the rectangles `changed` (in bitmap coordinates) of `bitmap`, placed
  // with its top-left pixel at (dstX, dstY) of the window. Whatever of the
  // window the bitmap does not cover stays black. False when nothing could be
  // shown (no buffer free, the window not configured yet, a failure).
  bool Present(NativeWindow window, const PixelSource& bitmap, const std::vector<Rect>& changed,
               int dstX, int dstY) override;
  // Whether the window may show a new frame now (see above).
  bool FrameWanted(NativeWindow window) const override;
  // The window's size in device pixels, once the compositor has configured it.
  bool GetSize(NativeWindow window, int* width, int* height) const;

  // Waits up to `timeout` (negative: no limit) for the compositor's events,
  // handles them, and hands each resulting event to `deliver`. Returns early
  // when events came. The wait runs on the clock that goes on while the
  // system sleeps.
  void Wait(std::chrono::nanoseconds timeout, const std::function<void(const Event&)>& deliver) override;
  // Sends what is queued for the compositor now.
  void Flush() override;

  // Wait also ends when the descriptor `fd()` gives (-1: none) is readable,
  // without reading it, and calls `then` after every wait.
  void AlsoWakeOn(std::function<int()> fd, std::function<void()> then);

  // Why the backend failed, or empty.
  const std::string& Failure() const;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kelvane::user::wayland
