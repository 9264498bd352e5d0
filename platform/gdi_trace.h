// Frame trace: a text record of the drawing calls a device context receives.
//
// While a trace is attached to a DC, that DC still draws its pixels, and each
// call below is appended as one line, in the order received:
//   CreatePen, SelectObject, DeleteObject, PatBlt, MoveToEx, LineTo, Ellipse,
//   Arc, TextOutA
// CreatePen and DeleteObject take no DC; they are recorded by every trace that
// is attached at the time of the call. Nothing else is recorded.
//
// Format (a public interface: tools and tests depend on it), one line per call,
// single spaces, "\n" after every line, integers in decimal exactly as passed:
//   CreatePen 0x0000FF
//   SelectObject pen 0x0000FF
//   SelectObject brush BLACK_BRUSH
//   PatBlt 0 0 1920 1080 PATCOPY
//   Ellipse 90 10 550 470
//   MoveToEx 538 240
//   LineTo 550 240
//   Arc 70 70 130 130 129 101 129 98
//   TextOutA 240 360 32303036944E338C8E203493FA
//   DeleteObject pen 0x0000FF
// A COLORREF is "0x" and six upper-case hex digits. A created pen or brush is
// named by its colour ("pen 0x0000FF", "brush 0x00FF00"), a stock object by
// its name ("pen BLACK_PEN", "brush NULL_BRUSH"), a bitmap as "bitmap WxH".
// TextOutA shows the bytes passed as upper-case hex. An operation's raster
// code is written by name (PATCOPY) when known, else as 0x and eight digits.
#pragma once

#include <string>

#include "platform/win32.h"

namespace kelvane::gdi {

// Attaches `out` to `hdc`: from now on calls are appended to *out. `out` must
// outlive the attachment. Attaching again replaces the previous target.
// Returns false if hdc is not a live DC.
bool StartTrace(HDC hdc, std::string* out);

// Detaches the trace from `hdc` (also happens when the DC is deleted).
void StopTrace(HDC hdc);

}  // namespace kelvane::gdi
