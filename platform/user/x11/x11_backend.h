// The X11 backend of the window layer: native windows on an X server, in the
// terms of platform/user/backend.h. A native window is its X id (and so is
// its HWND).
//
// What each kind of window is here:
// - kTopLevel, kDialog: a managed window with the hints a window manager
//   reads (size, class, machine, pid, icon, protocols, type, decorations,
//   above); a dialog is transient for its owner's top-level window.
// - kChild: a subwindow of one of ours.
// - kForeignChild: a subwindow of another client's window (a saver's
//   preview): the host is checked on the server, followed as it is resized
//   (kHostResized), and asked about when it may be unmapped (HostHidden).
//   A host on another X screen moves the process to that screen while it
//   has nothing on this one.
// - kCover: an override-redirect window, put back where it was put and
//   raised again when another client moves or covers it (places.cpp,
//   focus.cpp), holding the keyboard and pointer grabs while it is shown.
// A top-level window in the area of another X screen of the display lives on
// that screen (screens.cpp).
//
// Pixels: each window DC draws into an X11Surface (surface.h): MIT-SHM
// where the server shares memory, XPutImage otherwise, converted for
// screens of another pixel format.
//
// Events: Wait handles what is X's own (MIT-SHM completions, keyboard
// mapping, the layout's changes, the window manager's pings, places, grabs
// and the focus, input) and hands the rest over as neutral events.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/backend.h"
#include "platform/user/x11/x11_state.h"

#undef CursorShape  // Xlib's (backend.h)

namespace kelvane::user::x11 {

using backend::NativeWindow;

class X11Backend final : public backend::Backend {
 public:
  X11Backend() = default;
  X11Backend(const X11Backend&) = delete;
  X11Backend& operator=(const X11Backend&) = delete;

  // The connection opens at the first call that needs it; one that cannot
  // be opened ends the process (one line on standard error naming the
  // display, exit code 1), so Connect answers true.
  bool Connect(std::string* whyNot) override;
  void Disconnect() override;
  backend::DisplayInfo ReadDisplay() override;
  NativeWindow Create(const backend::WindowRequest& want) override;
  void Configure(NativeWindow window, int x, int y, int width, int height) override;
  void Map(NativeWindow window, bool iconic) override;
  void Unmap(NativeWindow window) override;
  void Destroy(NativeWindow window) override;
  void SetTitle(NativeWindow window, const std::string& utf8) override;
  // The grabs on the root window, for the screen (events still go to our
  // windows); `window` is not used.
  bool GrabInput(NativeWindow window, int timeoutMs) override;
  void ReleaseInput() override;
  void RememberFocus() override;
  void RestoreFocus() override;
  bool ClaimSingleInstance(const char* name) override;
  bool DisplayAsleep() override;
  bool HostHidden(NativeWindow window) override;
  void SetCursor(NativeWindow window, backend::CursorShape shape) override;
  void Flush() override;
  std::unique_ptr<gdi::WindowSurface> CreateSurface(NativeWindow window) override;
  std::unique_ptr<gdi::BitmapMemory> AllocateBitmap(int width, int height) override;
  bool Present(NativeWindow window, const backend::PixelSource& bitmap,
               const std::vector<backend::Rect>& changed, int dstX, int dstY) override;
  void Wait(std::chrono::nanoseconds timeout,
            const std::function<void(const backend::Event&)>& deliver) override;

  X11State& state() { return state_; }

 private:
  X11State state_;
};

}  // namespace kelvane::user::x11
