// What the window layer keeps, whatever the window system: the classes, the
// windows in creation order, the thread's message queue, activation and the
// pointer's window, the cursor's state. The backend keeps its own part beside
// it (x11/x11_state.h); both live in one object, made at the first call and
// let go by CloseWindowLayer (x11/layer_state.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/user/queue.h"
#include "platform/user/window_record.h"
#include "platform/win32.h"

namespace kelvane::user {

struct LayerState {
  std::map<std::string, std::unique_ptr<WindowClass>> classes;  // by lower-case name
  ATOM nextAtom = 0xC000;
  std::unordered_map<HWND, std::unique_ptr<WindowRecord>> windows;
  std::vector<std::unique_ptr<WindowRecord>> graveyard;  // freed outside dispatch
  std::vector<HWND> creationOrder;                        // for stable iteration
  MessageQueue queue;

  HWND activeWindow = nullptr;   // the top-level window that has the focus
  HWND pointerWindow = nullptr;  // the window the pointer is in
  POINT lastPointer{};           // desktop coordinates of the last pointer event
  unsigned long lastEventTime = 0;  // the window system's time of the last input

  // Cursor: SetCursor's cursor once it has been called, and ShowCursor's count.
  bool cursorSet = false;
  HCURSOR cursor = nullptr;
  int cursorCount = 0;

  // Window procedures being run (Send): windows destroyed meanwhile are
  // freed once it is back to 0.
  int dispatchDepth = 0;
};

// The layer's state (made on first use).
LayerState& GetLayer();

}  // namespace kelvane::user
