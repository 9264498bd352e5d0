// A window system in memory for the window layer's core: it implements
// backend::Backend, so the core's Win32 rules (destruction order, WM_SIZE
// before the first paint, CS_HREDRAW, the timers and the ticks dropped,
// activation, the message box) run with no X server.
//
// It behaves as a plain window system would: Map makes the window mapped and
// exposed whole, Unmap unmapped, Configure reports the new size, Destroy
// forgets the window. Events a test posts (Post) and those its calls make
// are handed over at the next Wait, oldest first. A Wait with nothing to
// hand over sleeps for its timeout, at most kLongestWait (a test never
// waits for ever); `onWait` runs at the start of each, for scripting what
// happens while a nested loop (a message box) runs.
//
//   TestBackend& b = TestBackend::Current();   // made with the layer's state
//   HWND w = CreateWindowExA(...);            // b.windows() has it
//   b.Post({...});                            // an event from the "system"
//   b.calls()                                 // "create 1", "map 1", ...
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/backend.h"

namespace kelvane::test {

namespace backend = kelvane::user::backend;

class TestBackend final : public backend::Backend {
 public:
  static constexpr std::chrono::milliseconds kLongestWait{20};

  struct Window {
    backend::WindowRequest want;
    bool mapped = false;
    bool iconic = false;
    std::string title;
    backend::CursorShape cursor = backend::CursorShape::kArrow;
    bool hostHidden = false;
    bool frameWanted = true;  // FrameWanted's answer
    int presents = 0;
  };

  TestBackend();
  ~TestBackend() override;

  // The one the layer's state holds now (the layer makes it at its first
  // call: call one first).
  static TestBackend& Current();

  bool Connect(std::string* whyNot) override;
  void Disconnect() override;
  backend::DisplayInfo ReadDisplay() override;
  backend::NativeWindow Create(const backend::WindowRequest& want) override;
  void Configure(backend::NativeWindow window, int x, int y, int width, int height) override;
  void Map(backend::NativeWindow window, bool iconic) override;
  void Unmap(backend::NativeWindow window) override;
  void Destroy(backend::NativeWindow window) override;
  void SetTitle(backend::NativeWindow window, const std::string& utf8) override;
  bool GrabInput(backend::NativeWindow window, int timeoutMs) override;
  void ReleaseInput() override;
  void RememberFocus() override;
  void RestoreFocus() override;
  bool ClaimSingleInstance(const char* name) override;
  bool DisplayAsleep() override;
  bool HostHidden(backend::NativeWindow window) override;
  bool FrameWanted(backend::NativeWindow window) const override;
  void SetCursor(backend::NativeWindow window, backend::CursorShape shape) override;
  std::unique_ptr<gdi::BitmapMemory> AllocateBitmap(int width, int height) override;
  bool Present(backend::NativeWindow window, const backend::PixelSource& bitmap,
               const std::vector<backend::Rect>& changed, int dstX, int dstY) override;
  void Wait(std::chrono::nanoseconds timeout,
            const std::function<void(const backend::Event&)>& deliver) override;

  // An event for the next Wait.
  void Post(const backend::Event& event);
  // The events made so far and not handed over yet.
  std::size_t pending() const { return events_.size(); }

  const std::map<backend::NativeWindow, Window>& windows() const { return windows_; }
  Window* find(backend::NativeWindow window);
  // What was asked, in order: "create N", "map N", "iconify N", "unmap N",
  // "configure N x y w h", "destroy N", "title N text".
  const std::vector<std::string>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

  const int serial;        // which one of those made in the process
  bool asleep = false;     // DisplayAsleep's answer
  bool refuseCreate = false;  // Create fails (a window system out of resources)
  std::function<void()> onWait;
  int waits = 0;

 private:
  void Note(std::string call) { calls_.push_back(std::move(call)); }
  void Emit(backend::Event::Type type, backend::NativeWindow window, int x = 0, int y = 0,
            int width = 0, int height = 0);

  std::map<backend::NativeWindow, Window> windows_;
  std::deque<backend::Event> events_;
  std::vector<std::string> calls_;
  backend::NativeWindow next_ = 0x100;
};

}  // namespace kelvane::test
