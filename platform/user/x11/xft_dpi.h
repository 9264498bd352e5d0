// The X server's screen resolution as desktops publish it (the Xft.dpi
// resource, set with xrdb or by the session's settings daemon), and the
// caption font size that follows from it.
#pragma once

#include <X11/Xlib.h>

namespace kelvane::user::x11 {

// The font's pixel size at 96 dpi, the resolution X assumes when nothing says
// otherwise.
constexpr int kBasePixelSize = 16;
constexpr double kBaseDpi = 96.0;

// Xft.dpi from the text of a resource database (as in the RESOURCE_MANAGER
// property); 0 when `resources` is null, has no Xft.dpi, or its value is not
// a positive finite number.
double XftDpiFromResources(const char* resources);

// kBasePixelSize scaled by dpi / kBaseDpi to the nearest pixel, at least 1 and
// at most 256; kBasePixelSize when dpi is 0 (not set).
int PixelSizeForDpi(double dpi);

// Called once the connection is open: when the server's resources set
// Xft.dpi, the text layer's pixel size follows it; otherwise it is left as it
// is.
void ApplyXftDpi(Display* dpy);

}  // namespace kelvane::user::x11
