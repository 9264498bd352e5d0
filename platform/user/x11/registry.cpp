// The registry every part of the layer looks windows up in: the layer's state,
// classes by name or atom, live windows by HWND, and the questions about a
// window that need nothing but its record (client rectangle, paintability,
// top-level ancestor), calling its procedure and queueing a message for it.
#include <cctype>

#include "platform/user/x11/layer.h"

namespace kelvane::user::x11 {

// Windows come in creation order, and a handle no longer in the map is skipped. The vector is a
// snapshot, but its pointers are not owned: the records belong to layer.windows.
std::vector<WindowRecord*> AllWindows() {
  LayerState& layer = GetLayer();
  std::vector<WindowRecord*> out;
  for (HWND hwnd : layer.creationOrder) {
    auto it = layer.windows.find(hwnd);
    if (it != layer.windows.end()) out.push_back(it->second.get());
  }
  return out;
}

// Walks from the window up to its top-level ancestor; one hidden, unmapped, unexposed, iconified,
// obscured or dying link is enough for false.
bool CanPaint(const WindowRecord* w) {
  for (const WindowRecord* p = w; p;) {
    if (p->destroying || !p->visible || !p->mapped || !p->exposed || p->iconified ||
        p->obscured)
      return false;
    // A foreign parent has no record here to test, so the walk ends there as it does at a
    // top-level window.
    if (!p->child || p->foreignParent) break;
    p = FindWindow(p->parent);
  }
  return true;
}

// When a parent has no record, the last window reached is returned; null gives null.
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
  // While the depth is above zero, a nested GetMessageA or PeekMessageA leaves the graveyard
  // uncleared, so it is emptied only once the outermost procedure has returned.
  ++layer.dispatchDepth;
  LRESULT r = w->cls->proc(hwnd, message, wParam, lParam);
  --layer.dispatchDepth;
  return r;
}
std::string Lower(const char* name) {
  std::string s = name ? name : "";
  // Through unsigned char, because tolower is undefined for negative values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Null counts as an atom too, so callers test for it first.
bool IsAtomName(LPCSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

WindowClass* FindClass(LPCSTR name) {
  LayerState& layer = GetLayer();
  if (!name) return nullptr;
  if (IsAtomName(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    // The map is keyed by lowercased name, so an atom needs a linear search.
    for (auto& [key, cls] : layer.classes)
      if (cls->atom == atom) return cls.get();
    return nullptr;
  }
  auto it = layer.classes.find(Lower(name));
  return it == layer.classes.end() ? nullptr : it->second.get();
}

}  // namespace kelvane::user::x11

namespace kelvane::user {

WindowRecord* FindWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  LayerState& layer = GetLayer();
  auto it = layer.windows.find(hwnd);
  return it == layer.windows.end() ? nullptr : it->second.get();
}

}  // namespace kelvane::user

using namespace kelvane::user;
using namespace kelvane::user::x11;

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  // The atom test must precede the dereference: an atom is a small number, not a readable address.
  if (!wc || !wc->lpszClassName || IsAtomName(wc->lpszClassName) || !*wc->lpszClassName ||
      !wc->lpfnWndProc)
    return 0;
  LayerState& layer = GetLayer();
  std::string key = Lower(wc->lpszClassName);
  if (layer.classes.count(key)) return 0;  // already registered
  auto cls = std::make_unique<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  cls->instance = wc->hInstance;
  cls->atom = layer.nextAtom++;
  // Copied out first, since cls is empty after the move.
  ATOM atom = cls->atom;
  layer.classes.emplace(key, std::move(cls));
  return atom;
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  LayerState& layer = GetLayer();
  if (hWnd && !FindWindow(hWnd)) return FALSE;  // not ours: nowhere to queue it
  MSG msg{};
  msg.hwnd = hWnd;
  msg.message = Msg;
  msg.wParam = wParam;
  msg.lParam = lParam;
  // Milliseconds cut to 32 bits, so the time wraps to 0 after 4294967296 ms, about 49.7 days.
  msg.time = static_cast<DWORD>(MonotonicMillis());
  msg.pt = layer.lastPointer;
  layer.queue.Post(msg);
  return TRUE;
}
