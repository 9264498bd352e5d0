// The window tree, looked up by HWND, and sending and posting to it.
#include "platform/user/window_tree.h"

#include "platform/user/layer_state.h"
#include "platform/user/queue.h"

namespace kelvane::user {

// A window being destroyed is still found until FinishTree erases it.
WindowRecord* FindWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  LayerState& layer = GetLayer();
  auto it = layer.windows.find(hwnd);
  return it == layer.windows.end() ? nullptr : it->second.get();
}

// A fresh list, so a loop over it may run window procedures that make or destroy windows; those
// made meanwhile are not in it.
std::vector<WindowRecord*> AllWindows() {
  LayerState& layer = GetLayer();
  std::vector<WindowRecord*> out;
  for (HWND hwnd : layer.creationOrder) {
    auto it = layer.windows.find(hwnd);
    if (it != layer.windows.end()) out.push_back(it->second.get());
  }
  return out;
}

bool CanPaint(const WindowRecord* w) {
  for (const WindowRecord* p = w; p;) {
    if (p->destroying || !p->visible || !p->mapped || !p->exposed || p->iconified ||
        p->obscured)
      return false;
    // The climb ends at a top-level window or one in another program's window, whose host has no
    // record here to check.
    if (!p->child || p->foreignParent) break;
    p = FindWindow(p->parent);
  }
  return true;
}

WindowRecord* TopLevelOf(WindowRecord* w) {
  while (w && w->child && !w->foreignParent) {
    WindowRecord* p = FindWindow(w->parent);
    if (!p) break;
    w = p;
  }
  return w;
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* w = FindWindow(hwnd);
  if (!w || !w->cls->proc) return 0;
  LayerState& layer = GetLayer();
  ++layer.dispatchDepth;
  LRESULT r = w->cls->proc(hwnd, message, wParam, lParam);
  // The procedure may have destroyed the window, so w is not touched after the call; only the
  // depth is restored.
  --layer.dispatchDepth;
  return r;
}

bool InputAllowed(const WindowRecord* w) {
  if (w->destroying) return false;
  // A window owning an open modal box takes no input, nor do its children.
  for (const WindowRecord* p = w; p;) {
    // A count, so with two boxes open input stays blocked until both are closed. A button in such
    // a window has 0 itself but is refused at its parent.
    if (p->disabled > 0) return false;
    if (!p->child || p->foreignParent) break;
    p = FindWindow(p->parent);
  }
  return true;
}

}  // namespace kelvane::user

using namespace kelvane::user;

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  LayerState& layer = GetLayer();
  // A null HWND passes and is queued as a message for no window.
  if (hWnd && !FindWindow(hWnd)) return FALSE;  // not ours: nowhere to queue it
  MSG msg{};
  msg.hwnd = hWnd;
  msg.message = Msg;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = static_cast<DWORD>(MonotonicMillis());
  // The last recorded pointer position; the window system is not asked.
  msg.pt = layer.lastPointer;
  layer.queue.Post(msg);
  return TRUE;
}
