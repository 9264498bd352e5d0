/*
 * Turns the X server's Xft.dpi resource into a pixel size for the text layer, with 0.0 passed
 * between the steps to mean no usable value.
 */
#include "platform/user/x11/xft_dpi.h"

#include <X11/Xresource.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/text.h"

namespace kelvane::user::x11 {

double XftDpiFromResources(const char* resources) {
  if (resources == nullptr) return 0.0;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (db == nullptr) return 0.0;
  double dpi = 0.0;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    const char* text = value.addr;
    char* end = nullptr;
    // strtod sets errno on overflow but never clears it, so a stale error would reject a good
    // value.
    errno = 0;
    double parsed = std::strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (end != text && end && *end == '\0' && errno == 0 && std::isfinite(parsed) && parsed > 0.0)
      dpi = parsed;
  }
  // value.addr points into the database, so it is freed only after parsing.
  XrmDestroyDatabase(db);
  return dpi;
}

int PixelSizeForDpi(double dpi) {
  // Written negated so that NaN also lands here.
  if (!(dpi > 0.0)) return kBasePixelSize;
  double pixels = kBasePixelSize * dpi / kBaseDpi;
  // Clamping before lround keeps a huge dpi from overflowing int; 144 dpi gives 16 * 144 / 96 =
  // 24.
  if (pixels >= 256.0) return 256;
  if (pixels < 1.0) return 1;
  return static_cast<int>(std::lround(pixels));
}

void ApplyXftDpi(Display* dpy) {
  double dpi = XftDpiFromResources(XResourceManagerString(dpy));
  // Without this test, an unset dpi would reset the size to 16.
  if (dpi > 0.0) gdi::text::SetPixelSize(PixelSizeForDpi(dpi));
}

}  // namespace kelvane::user::x11
