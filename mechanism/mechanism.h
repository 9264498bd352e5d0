// The element drawings of the picture: single mechanical parts drawn at a given
// centre, size and angle through the drawing calls of the selected pen and
// brush. None of them selects, creates or deletes objects, keeps anything
// between calls, or examines a result.
//
// Conventions: pixels, x to the right, y downwards. Geometry is computed in
// double precision and every coordinate is truncated toward zero
// (kelvane::TruncateToInt) when it is handed to a drawing call.
#pragma once

#include <ctime>

#include "platform/win32.h"

// A segment from (x1, y1) to (x2, y2): MoveToEx, then LineTo, so the end pixel
// stays unset.
void DrawLine(HDC hdc, int x1, int y1, int x2, int y2);

// One involute spur gear (20 degree pressure angle, addendum 1 m, dedendum
// 1.25 m, root fillet 0.38 m drawn as chords) centred at (cx, cy), module m
// pixels, z teeth, turned by theta radians (growing clockwise on screen; tooth
// 0 lies on the angle theta).
void DrawGear(HDC hdc, double cx, double cy, double m, double z, double theta);

// The fixed parts of the rotary engine: the stationary gear circle (radius 2e)
// and the two-lobed epitrochoid housing, long axis vertical, centred at
// (cx, cy), housing radius R, eccentricity e.
void DrawHousing(HDC hdc, int cx, int cy, int R, int e);

// The moving parts for one shaft angle: the rotor gear circle (radius 3e), the
// stationary gear circle again and the rotor outline (91 samples of the flank
// parameter). `flankPi` is the value of pi the flank parameter is computed
// with: it is one of the differences between the two programs.
void DrawRotor(HDC hdc, double cx, double cy, double R, double e,
               double shaftAngle, double flankPi);

// The clock face for a client area of width x height: circle, twelve ticks,
// second, hour and minute hands and the date caption. `fraction` is the part
// of the current second shown, in tenths (used as it comes, never clamped).
void DrawDial(HDC hdc, const std::tm& time, double fraction, int width,
              int height);
