// The element drawings of the picture: single mechanical parts drawn at a given
// centre, size and angle through the drawing calls of the selected pen and
// brush. None of them selects, creates or deletes objects, keeps anything
// between calls, or examines a result.
//
// Conventions: pixels, x to the right, y downwards. Geometry is computed in
// double precision and every coordinate is truncated toward zero
// (kelvane::TruncateToInt, mechanism/numeric.h) when it is handed to a
// drawing call.
#pragma once

#include <ctime>

#include "platform/win32.h"

namespace kelvane {

// A segment from (x1, y1) to (x2, y2): MoveToEx, then LineTo, so the end pixel
// stays unset.
void DrawLine(HDC hdc, int x1, int y1, int x2, int y2);

// Drawable ranges. Every call does bounded work and hands no NaN to a drawing
// call, whatever its arguments; outside these ranges it draws nothing (or
// less, as each function says).
//
// A gear is drawn when cx, cy and theta are finite, 0 < m, 0 < z <=
// kMaxGearTeeth, its tip radius (z m / 2 + m) is at most kMaxGearTipRadius and
// it has teeth to draw: the root circle must leave room for the fillets
// (about 3.26 teeth and more). Together these bound one call to about half a
// million segments.
inline constexpr double kMaxGearTeeth = 512.0;
inline constexpr double kMaxGearTipRadius = 8192.0;
// The engine is drawn when its sizes R and e lie within +-kMaxEngineSize
// pixels (any X screen needs less than half of it) and its centre coordinates
// within +-kMaxEngineCentre; the rotor's arguments must also be finite. In
// that range no integer sum in DrawHousing can overflow, and the housing takes
// at most 2 kMaxEngineSize + 1 samples.
inline constexpr int kMaxEngineSize = 1 << 15;
inline constexpr int kMaxEngineCentre = 1 << 24;

// One involute spur gear (20 degree pressure angle, addendum 1 m, dedendum
// 1.25 m, root fillet 0.38 m drawn as chords) centred at (cx, cy), module m
// pixels, z teeth, turned by theta radians (growing clockwise on screen; tooth
// 0 lies on the angle theta). Teeth are placed by adding the pitch angle
// 2 pi / z until the sum reaches 2 pi, so for some z the last tooth is drawn
// twice.
void DrawGear(HDC hdc, double cx, double cy, double m, double z, double theta);

// The fixed parts of the rotary engine: the stationary gear circle (radius 2e)
// and the two-lobed epitrochoid housing, long axis vertical, centred at
// (cx, cy), housing radius R, eccentricity e. The curve is R + e + 1 samples
// long; when R + e is 0 or negative only the gear circle is drawn.
void DrawHousing(HDC hdc, int cx, int cy, int R, int e);

// The moving parts for one shaft angle: the rotor gear circle (radius 3e), the
// stationary gear circle again and the rotor outline (91 samples of the flank
// parameter). `flankPi` is the value of pi the flank parameter is computed
// with: it is one of the differences between the two programs. The outline
// needs 3|e| <= R, with R large enough that R * R does not underflow to 0
// (R above about 1e-161); otherwise only the two gear circles are drawn.
void DrawRotor(HDC hdc, double cx, double cy, double R, double e,
               double shaftAngle, double flankPi);

// The clock face for a client area of width x height: circle, twelve ticks,
// second, hour and minute hands and the date caption. `fraction` is the part
// of the current second shown, in tenths (used as it comes, never clamped).
void DrawDial(HDC hdc, const std::tm& time, double fraction, int width,
              int height);

}  // namespace kelvane
