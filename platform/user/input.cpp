#include "platform/user/input.h"

#include <cstdlib>

#include "platform/user/key_messages.h"
#include "platform/user/layer_state.h"
#include "platform/user/window_tree.h"

namespace kelvane::user {

namespace {

using Type = backend::Event::Type;

void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const backend::Event& e) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = static_cast<DWORD>(e.time);
  msg.pt = POINT{e.rootX, e.rootY};
  GetLayer().queue.PostInput(msg);
}

// The keys of a mouse message's wParam, from the state before the event.
WPARAM MouseKeys(unsigned modifiers) {
  WPARAM keys = 0;
  if (modifiers & backend::kLeftButton) keys |= MK_LBUTTON;
  if (modifiers & backend::kMiddleButton) keys |= MK_MBUTTON;
  if (modifiers & backend::kRightButton) keys |= MK_RBUTTON;
  if (modifiers & backend::kShift) keys |= MK_SHIFT;
  if (modifiers & backend::kControl) keys |= MK_CONTROL;
  return keys;
}

LPARAM PointParam(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)),
                    static_cast<WORD>(static_cast<short>(y)));
}

void SendSetCursor(HWND hwnd, UINT mouseMessage) {
  Send(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, mouseMessage));
}

// Keys held down are counted whatever the window, so that a key pressed
// while a modal box was open is a repeat once it is gone.
void OnKey(const backend::Event& e, WindowRecord* w) {
  const bool press = e.type == Type::kKeyDown;
  const UINT vk = e.virtualKey;
  const bool alt = (e.modifiers & backend::kAlt) != 0 || vk == VK_MENU;
  // A key is told by its scan code; by its virtual-key code where the
  // backend gives none.
  const unsigned key = e.scanCode ? e.scanCode : 0x100u | vk;
  std::set<unsigned>& down = GetLayer().keysDown;
  const bool repeat = press && down.count(key) > 0;
  if (press)
    down.insert(key);
  else
    down.erase(key);
  if (!InputAllowed(w)) return;
  DWORD flags = 1u | (static_cast<DWORD>(e.scanCode) & 0xFFu) << 16;
  if (alt) flags |= 1u << 29;
  if (repeat || !press) flags |= 1u << 30;
  if (!press) flags |= 1u << 31;
  const bool system = alt || vk == VK_F10;
  UINT message = press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  auto lParam = static_cast<LPARAM>(flags);
  if (press) RememberKeyCharacter(static_cast<DWORD>(e.time), lParam, e.character);
  PostInput(w->hwnd, message, vk, lParam, e);
}

// Whether a press makes a double click of the one before (CS_DBLCLKS), and
// the press remembered for the next one.
bool IsDoubleClick(WindowRecord* w, const backend::Event& e) {
  bool isDouble = (w->cls->style & CS_DBLCLKS) && w->lastButton == e.button &&
                  e.time - w->lastPressTime <= kDoubleClickMs &&
                  std::abs(e.x - w->lastPressX) <= kDoubleClickDistance &&
                  std::abs(e.y - w->lastPressY) <= kDoubleClickDistance;
  if (isDouble) {
    w->lastButton = 0;  // a third press starts again
  } else {
    w->lastButton = e.button;
    w->lastPressTime = e.time;
    w->lastPressX = e.x;
    w->lastPressY = e.y;
  }
  return isDouble;
}

void OnButton(const backend::Event& e, WindowRecord* w) {
  struct Messages {
    UINT down, up, dbl;
    WPARAM self;
  };
  static constexpr Messages kButtons[] = {
      {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, MK_LBUTTON},
      {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, MK_MBUTTON},
      {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, MK_RBUTTON}};
  if (e.button < 1 || e.button > 3) return;  // wheel and extra buttons
  const Messages& m = kButtons[e.button - 1];
  if (!InputAllowed(w)) return;
  const bool press = e.type == Type::kButtonDown;
  UINT message = press ? m.down : m.up;
  // The state is from before the event: add a pressed button, drop a released one.
  WPARAM keys = MouseKeys(e.modifiers);
  keys = press ? (keys | m.self) : (keys & ~m.self);
  if (press && IsDoubleClick(w, e)) message = m.dbl;
  HWND hwnd = w->hwnd;
  if (press) SendSetCursor(hwnd, message);
  if (!FindWindow(hwnd)) return;
  PostInput(hwnd, message, keys, PointParam(e.x, e.y), e);
}

void OnMotion(const backend::Event& e, WindowRecord* w) {
  if (!InputAllowed(w)) return;
  HWND hwnd = w->hwnd;
  GetLayer().pointerWindow = hwnd;
  SendSetCursor(hwnd, WM_MOUSEMOVE);
  if (!FindWindow(hwnd)) return;
  PostInput(hwnd, WM_MOUSEMOVE, MouseKeys(e.modifiers), PointParam(e.x, e.y), e);
}

}  // namespace

void DeliverInput(const backend::Event& e, WindowRecord* w) {
  LayerState& layer = GetLayer();
  if (e.type != Type::kEnter && e.type != Type::kLeave) layer.lastEventTime = e.time;
  if (e.type != Type::kKeyDown && e.type != Type::kKeyUp && e.type != Type::kLeave) {
    layer.lastPointer = POINT{e.rootX, e.rootY};
    layer.pointerKnown = true;
  }
  switch (e.type) {
    case Type::kKeyDown:
    case Type::kKeyUp: OnKey(e, w); break;
    case Type::kButtonDown:
    case Type::kButtonUp: OnButton(e, w); break;
    case Type::kMotion: OnMotion(e, w); break;
    case Type::kEnter:
      if (w->destroying) break;
      layer.pointerWindow = w->hwnd;
      if (InputAllowed(w)) SendSetCursor(w->hwnd, WM_MOUSEMOVE);
      break;
    case Type::kLeave:
      if (layer.pointerWindow == w->hwnd) layer.pointerWindow = nullptr;
      break;
    default: break;
  }
}

}  // namespace kelvane::user
