// The seat: the pointer (enter, leave, motion, buttons) and the keyboard
// (focus, keys through xkbcommon to Windows' virtual-key codes), as events
// of the window they are in. Positions are in the window's device pixels;
// the layout position is known for covers (their monitor's place), and for
// other windows, whose place Wayland keeps to itself, it is the window one.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "platform/user/wayland/wayland_state.h"

namespace kelvane::user::wayland {

namespace {

unsigned Modifiers(const Seat& seat) {
  if (!seat.keyState) return 0;
  unsigned m = 0;
  auto active = [&](const char* name) {
    return xkb_state_mod_name_is_active(seat.keyState, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  if (active(XKB_MOD_NAME_SHIFT)) m |= backend::kShift;
  if (active(XKB_MOD_NAME_CTRL)) m |= backend::kControl;
  if (active(XKB_MOD_NAME_ALT)) m |= backend::kAlt;
  return m;
}

// A pointer event at the pointer's place in its window.
Event PointerEvent(State& s, Event::Type type, std::uint32_t time) {
  Event e;
  e.type = type;
  e.window = s.seat.pointerWindow;
  e.time = time;
  e.modifiers = Modifiers(s.seat);
  Window* w = FindWindow(s, s.seat.pointerWindow);
  int scale = w ? w->scale : 1;
  e.x = static_cast<int>(std::floor(s.seat.pointerX * scale));
  e.y = static_cast<int>(std::floor(s.seat.pointerY * scale));
  e.rootX = e.x;
  e.rootY = e.y;
  if (w && w->kind == Kind::kCover) {
    if (Output* o = FindOutput(s, w->outputName)) {
      Rect r = DeviceRect(*o);
      e.rootX += r.x;
      e.rootY += r.y;
    }
  }
  return e;
}

// ---- pointer ---------------------------------------------------------------

void OnPointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface,
                    wl_fixed_t x, wl_fixed_t y) {
  State& s = *static_cast<State*>(data);
  Window* w = WindowOfSurface(s, surface);
  s.seat.pointerSerial = serial;
  if (!w) {
    // A surface that is not a window of ours (libdecor's frame).
    s.seat.pointerWindow = 0;
    return;
  }
  s.seat.pointerWindow = w->id;
  s.seat.pointerX = wl_fixed_to_double(x);
  s.seat.pointerY = wl_fixed_to_double(y);
  ApplyCursor(s, *w);
  Queue(s, PointerEvent(s, Event::Type::kEnter, 0));
  // Wayland says where the pointer is only to the surface it is over: the
  // monitor of a cover it enters is the one it is on.
  if (w->kind == Kind::kCover) SetPointerOutput(s, w->outputName);
}

void OnPointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
  State& s = *static_cast<State*>(data);
  Window* w = WindowOfSurface(s, surface);
  if (w && s.seat.pointerWindow == w->id) {
    Queue(s, PointerEvent(s, Event::Type::kLeave, 0));
    s.seat.pointerWindow = 0;
  }
}

void OnPointerMotion(void* data, wl_pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  State& s = *static_cast<State*>(data);
  if (!s.seat.pointerWindow) return;
  s.seat.pointerX = wl_fixed_to_double(x);
  s.seat.pointerY = wl_fixed_to_double(y);
  Queue(s, PointerEvent(s, Event::Type::kMotion, time));
}

void OnPointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t time,
                     std::uint32_t button, std::uint32_t state) {
  State& s = *static_cast<State*>(data);
  if (!s.seat.pointerWindow) return;
  int number = button == BTN_LEFT ? 1 : button == BTN_MIDDLE ? 2 : button == BTN_RIGHT ? 3 : 0;
  if (number == 0) return;
  Event e = PointerEvent(s, state == WL_POINTER_BUTTON_STATE_PRESSED ? Event::Type::kButtonDown
                                                                     : Event::Type::kButtonUp,
                         time);
  e.button = number;
  Queue(s, e);
}

// Wheels and the grouping of pointer events: nothing the layer above takes.
void OnPointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void OnPointerFrame(void*, wl_pointer*) {}
void OnPointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnPointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnPointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void OnPointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

const wl_pointer_listener kPointerListener = {
    OnPointerEnter,      OnPointerLeave,    OnPointerMotion,       OnPointerButton,
    OnPointerAxis,       OnPointerFrame,    OnPointerAxisSource,   OnPointerAxisStop,
    OnPointerAxisDiscrete, OnPointerAxisValue120};

// ---- keyboard --------------------------------------------------------------

void DropKeymap(Seat& seat) {
  if (seat.keyState) xkb_state_unref(seat.keyState);
  if (seat.keymap) xkb_keymap_unref(seat.keymap);
  seat.keyState = nullptr;
  seat.keymap = nullptr;
}

void OnKeymap(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd,
              std::uint32_t size) {
  State& s = *static_cast<State*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
    close(fd);
    return;
  }
  // From version 7 the compositor may hand out the map read-only: private.
  int flags = wl_keyboard_get_version(keyboard) >= 7 ? MAP_PRIVATE : MAP_SHARED;
  void* text = mmap(nullptr, size, PROT_READ, flags, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  if (!s.seat.xkb) s.seat.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap =
      s.seat.xkb ? xkb_keymap_new_from_buffer(s.seat.xkb, static_cast<const char*>(text),
                                              ::strnlen(static_cast<const char*>(text), size),
                                              XKB_KEYMAP_FORMAT_TEXT_V1,
                                              XKB_KEYMAP_COMPILE_NO_FLAGS)
                 : nullptr;
  munmap(text, size);
  if (!keymap) return;  // keys are then ignored until a usable map comes
  DropKeymap(s.seat);
  s.seat.keymap = keymap;
  s.seat.keyState = xkb_state_new(keymap);
}

void OnKeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
  State& s = *static_cast<State*>(data);
  Window* w = WindowOfSurface(s, surface);
  if (!w) return;
  s.seat.keyboardWindow = w->id;
  s.seat.keyboardLeftCover = 0;
  // A leave and an enter of the same window together (the compositor moving
  // its keyboard focus through a new keyboard, say) leave it where it was.
  if (!s.events.empty() && s.events.back().type == Event::Type::kFocusOut &&
      s.events.back().window == w->id) {
    s.events.pop_back();
    return;
  }
  Event e;
  e.type = Event::Type::kFocusIn;
  e.window = w->id;
  Queue(s, e);
}

void OnKeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface) {
  State& s = *static_cast<State*>(data);
  Window* w = WindowOfSurface(s, surface);
  if (!w || s.seat.keyboardWindow != w->id) return;
  s.seat.keyboardWindow = 0;
  if (w->kind == Kind::kCover) s.seat.keyboardLeftCover = w->id;
  Event e;
  e.type = Event::Type::kFocusOut;
  e.window = w->id;
  Queue(s, e);
}

void OnKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t time, std::uint32_t key,
           std::uint32_t state) {
  State& s = *static_cast<State*>(data);
  if (!s.seat.keyboardWindow || !s.seat.keyState) return;
  const xkb_keycode_t code = key + 8;  // evdev codes are 8 below xkb's
  Event e;
  e.type = state == WL_KEYBOARD_KEY_STATE_PRESSED ? Event::Type::kKeyDown : Event::Type::kKeyUp;
  e.window = s.seat.keyboardWindow;
  e.time = time;
  e.modifiers = Modifiers(s.seat);
  // The key's own symbol, without Shift, names it; what it types now (with
  // the modifiers) is its character, when that is ASCII.
  const xkb_keysym_t* syms = nullptr;
  xkb_layout_index_t layout = xkb_state_key_get_layout(s.seat.keyState, code);
  int count = xkb_keymap_key_get_syms_by_level(s.seat.keymap, code,
                                               layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms);
  e.virtualKey = VirtualKeyOfKeysym(count > 0 ? syms[0] : XKB_KEY_NoSymbol);
  if (e.type == Event::Type::kKeyDown) {
    std::uint32_t typed = xkb_state_key_get_utf32(s.seat.keyState, code);
    e.character = typed > 0 && typed < 0x80 ? static_cast<char>(typed) : 0;
  }
  Queue(s, e);
}

void OnModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                 std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
  State& s = *static_cast<State*>(data);
  if (s.seat.keyState) xkb_state_update_mask(s.seat.keyState, depressed, latched, locked, 0, 0, group);
}

// Repeated keys are the client's to make; a clock and a saver want none.
void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,    OnModifiers,     OnRepeatInfo};

// ---- seat ------------------------------------------------------------------

void ReleasePointer(State& s) {
  if (!s.seat.pointer) return;
  if (wl_pointer_get_version(s.seat.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
    wl_pointer_release(s.seat.pointer);
  else
    wl_pointer_destroy(s.seat.pointer);
  s.seat.pointer = nullptr;
  s.seat.pointerWindow = 0;
}

void ReleaseKeyboard(State& s) {
  if (!s.seat.keyboard) return;
  if (wl_keyboard_get_version(s.seat.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
    wl_keyboard_release(s.seat.keyboard);
  else
    wl_keyboard_destroy(s.seat.keyboard);
  s.seat.keyboard = nullptr;
}

void OnCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  State& s = *static_cast<State*>(data);
  s.seat.capabilities = capabilities;
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !s.seat.pointer) {
    s.seat.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(s.seat.pointer, &kPointerListener, &s);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_POINTER)) {
    ReleasePointer(s);
  }
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !s.seat.keyboard) {
    s.seat.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(s.seat.keyboard, &kKeyboardListener, &s);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) {
    // The last keyboard went: the focus stays where the compositor put it
    // until it says otherwise (a keyboard plugged in again finds it there).
    ReleaseKeyboard(s);
  }
}

void OnSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {OnCapabilities, OnSeatName};

}  // namespace

void BindSeat(State& s, std::uint32_t name, std::uint32_t version) {
  s.seat.seat = static_cast<wl_seat*>(
      wl_registry_bind(s.registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 7)));
  wl_seat_add_listener(s.seat.seat, &kSeatListener, &s);
}

void ReleaseSeat(State& s) {
  ReleasePointer(s);
  ReleaseKeyboard(s);
  DropKeymap(s.seat);
  if (s.seat.xkb) xkb_context_unref(s.seat.xkb);
  s.seat.xkb = nullptr;
  if (s.seat.seat) {
    if (wl_seat_get_version(s.seat.seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
      wl_seat_release(s.seat.seat);
    else
      wl_seat_destroy(s.seat.seat);
  }
  s.seat.seat = nullptr;
}

void ForgetWindowInput(State& s, NativeWindow id) {
  if (s.seat.pointerWindow == id) s.seat.pointerWindow = 0;
  if (s.seat.keyboardWindow == id) s.seat.keyboardWindow = 0;
  if (s.seat.keyboardLeftCover == id) s.seat.keyboardLeftCover = 0;
}

void SettleKeyboard(State& s) {
  NativeWindow left = s.seat.keyboardLeftCover;
  s.seat.keyboardLeftCover = 0;
  if (!left || s.seat.keyboardWindow) return;
  // A cover whose monitor went lets the keyboard go to the others: that is
  // no grab lost.
  Window* w = FindWindow(s, left);
  if (!w || w->closed || !w->mapRequested) return;
  Event e;
  e.type = Event::Type::kGrabLost;
  e.window = left;
  Queue(s, e);
}

}  // namespace kelvane::user::wayland
