// A DC that takes every drawing call and draws nothing: what a frame costs
// before any pixel is written (the benchmarks' floor). Not part of the Win32
// subset; only benchmarks and tests use it.
#pragma once

#include "platform/win32.h"

namespace kelvane::gdi {

// A DC whose pens, brushes, current position and traces work as on any DC and
// whose drawing calls (lines, ellipses, arcs, text, fills, copies) return
// success and change no pixel. No bitmap can be selected into it; GetPixel
// answers CLR_INVALID. Released with DeleteDC.
HDC CreateDiscardingDC();

}  // namespace kelvane::gdi
