// X's keys in Windows' terms: the virtual-key code and the character of a
// key event, and the keyboard's map read early.
#include "platform/user/x11/keys.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <map>
#include <vector>

#include "platform/user/layer_state.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/x11_state.h"

namespace kelvane::user::x11 {

namespace {

// One row pairs a keysym with its code. The match is exact, so the left and right forms of a
// modifier each need a row, though both give the same code.
struct KeyName {
  KeySym keysym;
  UINT vk;
};

// No keysym may appear twice, since the first match wins, but codes may repeat: XK_Home and
// XK_KP_Home both give 0x24. Punctuation is listed by its unshifted symbol, the one VirtualKeyOf
// looks up.
constexpr KeyName kKeys[] = {
    {XK_BackSpace, VK_BACK},  {XK_Tab, VK_TAB},         {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},   {XK_KP_Enter, VK_RETURN}, {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},   {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},      {XK_Alt_R, VK_MENU},      {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},     {XK_Pause, 0x13},         {XK_Caps_Lock, 0x14},
    {XK_Escape, VK_ESCAPE},   {XK_space, VK_SPACE},     {XK_Prior, 0x21},
    {XK_Next, 0x22},          {XK_End, 0x23},           {XK_Home, 0x24},
    {XK_Left, VK_LEFT},       {XK_Up, VK_UP},           {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},       {XK_Print, 0x2C},         {XK_Insert, 0x2D},
    {XK_Delete, 0x2E},        {XK_Super_L, 0x5B},       {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},          {XK_KP_Multiply, 0x6A},   {XK_KP_Add, 0x6B},
    {XK_KP_Subtract, 0x6D},   {XK_KP_Decimal, 0x6E},    {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},      {XK_Scroll_Lock, 0x91},   {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},         {XK_comma, 0xBC},         {XK_minus, 0xBD},
    {XK_period, 0xBE},        {XK_slash, 0xBF},         {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB},   {XK_backslash, 0xDC},     {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},    {XK_KP_Home, 0x24},       {XK_KP_End, 0x23},
    {XK_KP_Left, VK_LEFT},    {XK_KP_Up, VK_UP},        {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},    {XK_KP_Prior, 0x21},      {XK_KP_Next, 0x22},
    {XK_KP_Insert, 0x2D},     {XK_KP_Delete, 0x2E},
};

// Every key has a code; one Windows has no name for gets this one.
constexpr UINT kUnknownKey = 0xFF;


}  // namespace

void LoadKeyboardMap() {
  Display* dpy = ConnectionIfOpen();
  // Keeping the connection's pointer rather than a flag makes a different connection load its own
  // map. With none open nothing is recorded, so a later call can still load it.
  if (!dpy || dpy == X11().keyboard.mapLoaded) return;
  X11().keyboard.mapLoaded = dpy;
  // Xlib reads the keyboard's map from the server at the first look-up.
  int minKeycode = 8, maxKeycode = 255;
  // Any valid keycode would do for the look-up below, whose result is dropped; the lowest one is
  // sure to be in range.
  XDisplayKeycodes(dpy, &minKeycode, &maxKeycode);
  (void)XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(minKeycode), 0, 0);
}

// Two separate look-ups: the character follows the event's modifiers, the code ignores them. The A
// key gives 'a', or 'A' with Shift, but code 0x41 both times.
UINT VirtualKeyOf(XKeyEvent* event, char* character) {
  char text[8] = {};
  KeySym typed = NoSymbol;
  // The text is not null-terminated, so only the returned count tells its length; no bytes, or
  // more than one, count as no character.
  int n = XLookupString(event, text, sizeof text, &typed, nullptr);
  *character = n == 1 ? text[0] : 0;
  // The key's own symbol, without Shift: letters give their capital.
  KeySym sym = XkbKeycodeToKeysym(event->display, static_cast<KeyCode>(event->keycode), 0, 0);
  // Keysyms run in sequence within each range, so the offset carries over: XK_c is 2 past XK_a and
  // gives 'C'.
  if (sym >= XK_a && sym <= XK_z) return static_cast<UINT>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<UINT>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<UINT>('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F24) return static_cast<UINT>(VK_F1 + (sym - XK_F1));
  // Keypad digits keep codes apart from the main row: XK_KP_7 gives 0x67, XK_7 gives 0x37.
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<UINT>(0x60 + (sym - XK_KP_0));
  for (const KeyName& k : kKeys)
    if (k.keysym == sym) return k.vk;
  // A keycode without any symbol (NoSymbol) ends here too.
  return kUnknownKey;
}


}  // namespace kelvane::user::x11

using namespace kelvane::user;
using namespace kelvane::user::x11;
