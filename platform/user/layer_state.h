// What the window layer keeps, whatever the window system: the classes, the
// windows in creation order, the thread's message queue, the DCs handed out,
// activation and the pointer's window, the cursor's state; and the backend,
// which keeps the window system's part (x11/x11_state.h). All of it is one
// object, made at the first call and let go whole by CloseWindowLayer
// (layer_state.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/user/backend.h"
#include "platform/user/layer_surface.h"
#include "platform/user/queue.h"
#include "platform/user/window_record.h"
#include "platform/win32.h"

namespace kelvane::user {

struct Box;  // message_box.cpp

struct LayerState {
  LayerState() = default;
  LayerState(const LayerState&) = delete;
  LayerState& operator=(const LayerState&) = delete;
  ~LayerState();

  // The window system; made with the state (MakeBackend), let go last.
  std::unique_ptr<backend::Backend> backend;

  std::map<std::string, std::unique_ptr<WindowClass>> classes;  // by lower-case name
  ATOM nextAtom = 0xC000;
  std::unordered_map<HWND, std::unique_ptr<WindowRecord>> windows;
  std::vector<std::unique_ptr<WindowRecord>> graveyard;  // freed outside dispatch
  std::vector<HWND> creationOrder;                        // for stable iteration
  MessageQueue queue;
  // DCs from GetDC/BeginPaint that are not a window's own DC.
  std::unordered_map<HDC, std::unique_ptr<LayerSurface>> dcs;

  HWND activeWindow = nullptr;   // the top-level window that has the focus
  HWND pointerWindow = nullptr;  // the window the pointer is in
  POINT lastPointer{};           // desktop coordinates of the last pointer event
  bool pointerKnown = false;     // a pointer event has come (lastPointer holds it)
  // The active window whose focus went in this wait: deactivated at its
  // end unless one of our windows took the focus meanwhile (a move between
  // our own windows is no loss of activation).
  HWND focusLeaving = nullptr;
  unsigned long lastEventTime = 0;  // the window system's time of the last input

  // Cursor: SetCursor's cursor once it has been called, and ShowCursor's count.
  bool cursorSet = false;
  HCURSOR cursor = nullptr;
  int cursorCount = 0;

  // Keys held down, to mark repeats (bit 30 of lParam): by scan code, or
  // 0x100 | virtual-key code where the backend gives no scan code.
  std::set<unsigned> keysDown;
  // The characters of the last key messages (key_messages.h).
  struct KeyCharacter {
    DWORD time;
    LPARAM lParam;
    char character;
  };
  std::vector<KeyCharacter> keyCharacters;
  // ImmAssociateContext's associations (no input method: only kept).
  std::map<HWND, HIMC> inputContexts;

  // MessageBoxA: whether its class is registered, the boxes open.
  bool boxClassRegistered = false;
  std::map<HWND, Box*> boxes;

  // Window procedures being run (Send): windows destroyed meanwhile are
  // freed once it is back to 0.
  int dispatchDepth = 0;
};

// The layer's state (made on first use).
LayerState& GetLayer();
inline backend::Backend& WindowSystem() { return *GetLayer().backend; }

// The backend the program is linked with (x11/x11_backend.cpp; the tests'
// in-memory one in tests/support/).
std::unique_ptr<backend::Backend> MakeBackend();

// The native window of one of our windows, and back: the HWND is its number.
inline backend::NativeWindow NativeOf(HWND hwnd) {
  return static_cast<backend::NativeWindow>(reinterpret_cast<std::uintptr_t>(hwnd));
}
inline HWND HwndOfNative(backend::NativeWindow window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

}  // namespace kelvane::user
