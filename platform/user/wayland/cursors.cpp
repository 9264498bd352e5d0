// The pointer's image over our windows: the arrow of the user's cursor theme
// (XCURSOR_THEME, XCURSOR_SIZE, as other Wayland clients read them), drawn at
// the window's scale, or none.
#include <wayland-cursor.h>

#include <cstdlib>

#include "platform/user/wayland/wayland_state.h"

namespace kelvane::user::wayland {

namespace {

// Puts the theme's arrow, or nothing, under the pointer. ApplyCursor gets the image from Arrow,
// draws it on a surface shared by all windows and hands that to the compositor. Surface and theme
// are made on first use and kept in State until ReleaseCursors, which has to run while the
// connection is open.
constexpr int kDefaultCursorSize = 24;

int CursorSize() {
  const char* size = std::getenv("XCURSOR_SIZE");
  if (!size || !*size) return kDefaultCursorSize;
  char* end = nullptr;
  long n = std::strtol(size, &end, 10);
  // The whole string has to be a number from 1 to 256: "48" is taken, while "48px", "0" and "300"
  // give 24.
  return *end == '\0' && n > 0 && n <= 256 ? static_cast<int>(n) : kDefaultCursorSize;
}

// The arrow's image at `scale`, or null when no theme has one.
wl_cursor_image* Arrow(State& s, int scale) {
  // One theme is kept, for the last scale used: size 24 at scale 2 loads 48-pixel images. Images
  // belong to their theme, so a reload ends those handed out before.
  if (!s.cursorTheme || s.cursorThemeScale != scale) {
    if (s.cursorTheme) wl_cursor_theme_destroy(s.cursorTheme);
    s.cursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), CursorSize() * scale, s.shm);
    s.cursorThemeScale = scale;
  }
  if (!s.cursorTheme) return nullptr;
  wl_cursor* cursor = wl_cursor_theme_get_cursor(s.cursorTheme, "left_ptr");
  if (!cursor) cursor = wl_cursor_theme_get_cursor(s.cursorTheme, "default");
  return cursor && cursor->image_count > 0 ? cursor->images[0] : nullptr;
}

}  // namespace

void ApplyCursor(State& s, Window& w) {
  if (!s.seat.pointer || s.seat.pointerWindow != w.id) return;
  wl_cursor_image* image = w.cursor == CursorShape::kArrow ? Arrow(s, w.scale) : nullptr;
  wl_buffer* buffer = image ? wl_cursor_image_get_buffer(image) : nullptr;
  if (!buffer) {
    wl_pointer_set_cursor(s.seat.pointer, s.seat.pointerSerial, nullptr, 0, 0);
    return;
  }
  if (!s.cursorSurface) s.cursorSurface = wl_compositor_create_surface(s.compositor);
  wl_surface_set_buffer_scale(s.cursorSurface, w.scale);
  wl_surface_attach(s.cursorSurface, buffer, 0, 0);
  wl_surface_damage_buffer(s.cursorSurface, 0, 0, static_cast<std::int32_t>(image->width),
                           static_cast<std::int32_t>(image->height));
  wl_surface_commit(s.cursorSurface);
  // The hotspot is given in surface units, not image pixels: 9 at scale 2 becomes 4.
  wl_pointer_set_cursor(s.seat.pointer, s.seat.pointerSerial, s.cursorSurface,
                        static_cast<std::int32_t>(image->hotspot_x) / w.scale,
                        static_cast<std::int32_t>(image->hotspot_y) / w.scale);
}

void ReleaseCursors(State& s) {
  if (s.cursorSurface) wl_surface_destroy(s.cursorSurface);
  if (s.cursorTheme) wl_cursor_theme_destroy(s.cursorTheme);
  s.cursorSurface = nullptr;
  s.cursorTheme = nullptr;
  s.cursorThemeScale = 0;
}

}  // namespace kelvane::user::wayland
