// What the files of the GDI entry points share about device contexts: dc.cpp
// (DCs, pens, brushes, selecting and deleting), bitmaps.cpp (making bitmaps,
// their pixels), drawing.cpp (the drawing calls), memory_dc.cpp (what a
// memory DC draws into), window_dc.cpp (what a window DC draws into) and
// discard_dc.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/objects.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/window_surface.h"
#include "platform/win32.h"

namespace kelvane::gdi {

// The two pixels of a monochrome bitmap.
inline constexpr std::uint32_t kMonoBlack = 0x000000;
inline constexpr std::uint32_t kMonoWhite = 0xFFFFFF;

inline bool IsMonochrome(const BitmapData* b) { return b != nullptr && b->monochrome; }

// The DC behind `hdc`, or null (a miss counts as a misuse).
inline DcData* UseDc(HDC hdc) {
  Object* o = Use(hdc, Kind::kDc);
  return o != nullptr ? o->dc.get() : nullptr;
}

// What a DC's drawing goes through: its trace (which passes each call on to
// the surface) when one is attached, else its surface.
inline Surface& Active(DcData& dc) { return dc.trace ? *dc.trace : *dc.surface; }

// A new DC with the stock pen and brush: for a window, drawing into `surface`,
// or a memory DC holding the default bitmap (dc.cpp).
HDC NewDc(bool window, WindowSurface* surface);

// The surface of a memory DC: its selected bitmap (memory_dc.cpp).
std::unique_ptr<Surface> MakeMemoryDcSurface(DcData* dc);

}  // namespace kelvane::gdi
