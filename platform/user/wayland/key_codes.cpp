// Keys by Windows' virtual-key codes: the key's unshifted symbol names it,
// so a letter is its capital whether Shift is down or not, and a key Windows
// has no name for gets 0xFF.
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/user/wayland/wayland_state.h"

namespace kelvane::user::wayland {

namespace {

struct KeyName {
  xkb_keysym_t keysym;
  unsigned vk;
};

// Several symbols share one code, so the result does not tell left from right or keypad from main
// block: both Shift keys give 0x10, KP_Home and Home both give 0x24. OnKey looks symbols up at
// shift level 0, so punctuation is listed by its unshifted symbol, semicolon and not colon.
// ISO_Left_Tab is the symbol Tab takes with Shift.
constexpr KeyName kKeys[] = {
    {XKB_KEY_BackSpace, 0x08},   {XKB_KEY_Tab, 0x09},          {XKB_KEY_ISO_Left_Tab, 0x09},
    {XKB_KEY_Return, 0x0D},      {XKB_KEY_KP_Enter, 0x0D},     {XKB_KEY_Shift_L, 0x10},
    {XKB_KEY_Shift_R, 0x10},     {XKB_KEY_Control_L, 0x11},    {XKB_KEY_Control_R, 0x11},
    {XKB_KEY_Alt_L, 0x12},       {XKB_KEY_Alt_R, 0x12},        {XKB_KEY_Meta_L, 0x12},
    {XKB_KEY_Meta_R, 0x12},      {XKB_KEY_Pause, 0x13},        {XKB_KEY_Caps_Lock, 0x14},
    {XKB_KEY_Escape, 0x1B},      {XKB_KEY_space, 0x20},        {XKB_KEY_Prior, 0x21},
    {XKB_KEY_Next, 0x22},        {XKB_KEY_End, 0x23},          {XKB_KEY_Home, 0x24},
    {XKB_KEY_Left, 0x25},        {XKB_KEY_Up, 0x26},           {XKB_KEY_Right, 0x27},
    {XKB_KEY_Down, 0x28},        {XKB_KEY_Print, 0x2C},        {XKB_KEY_Insert, 0x2D},
    {XKB_KEY_Delete, 0x2E},      {XKB_KEY_Super_L, 0x5B},      {XKB_KEY_Super_R, 0x5C},
    {XKB_KEY_Menu, 0x5D},        {XKB_KEY_KP_Multiply, 0x6A},  {XKB_KEY_KP_Add, 0x6B},
    {XKB_KEY_KP_Subtract, 0x6D}, {XKB_KEY_KP_Decimal, 0x6E},   {XKB_KEY_KP_Divide, 0x6F},
    {XKB_KEY_Num_Lock, 0x90},    {XKB_KEY_Scroll_Lock, 0x91},  {XKB_KEY_semicolon, 0xBA},
    {XKB_KEY_equal, 0xBB},       {XKB_KEY_comma, 0xBC},        {XKB_KEY_minus, 0xBD},
    {XKB_KEY_period, 0xBE},      {XKB_KEY_slash, 0xBF},        {XKB_KEY_grave, 0xC0},
    {XKB_KEY_bracketleft, 0xDB}, {XKB_KEY_backslash, 0xDC},    {XKB_KEY_bracketright, 0xDD},
    {XKB_KEY_apostrophe, 0xDE},  {XKB_KEY_KP_Home, 0x24},      {XKB_KEY_KP_End, 0x23},
    {XKB_KEY_KP_Left, 0x25},     {XKB_KEY_KP_Up, 0x26},        {XKB_KEY_KP_Right, 0x27},
    {XKB_KEY_KP_Down, 0x28},     {XKB_KEY_KP_Prior, 0x21},     {XKB_KEY_KP_Next, 0x22},
    {XKB_KEY_KP_Insert, 0x2D},   {XKB_KEY_KP_Delete, 0x2E},
};

constexpr unsigned kUnknownKey = 0xFF;
// First codes of two runs counted up from here: F24 ends at 0x70 + 23 = 0x87, and keypad 9 at
// 0x69, just below KP_Multiply's 0x6A in the table.
constexpr unsigned kF1 = 0x70, kNumpad0 = 0x60;

}  // namespace

// Each range test relies on its keysyms being consecutive, as the codes are, so an offset carries
// over: q is 16 past a and gives 'A' + 16 = 0x51, F5 gives 0x70 + 4 = 0x74. Small and capital
// letters meet in the same code.
unsigned VirtualKeyOfKeysym(xkb_keysym_t sym) {
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return 'A' + (sym - XKB_KEY_a);
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return 'A' + (sym - XKB_KEY_A);
  if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return '0' + (sym - XKB_KEY_0);
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return kF1 + (sym - XKB_KEY_F1);
  if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return kNumpad0 + (sym - XKB_KEY_KP_0);
  for (const KeyName& k : kKeys)
    if (k.keysym == sym) return k.vk;
  // XKB_KEY_NoSymbol, which OnKey passes for a key without symbols, ends here too.
  return kUnknownKey;
}

}  // namespace kelvane::user::wayland
