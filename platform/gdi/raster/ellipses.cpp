// Ellipses: the outline and the inside.
#include "platform/gdi/raster.h"
#include "platform/gdi/raster/ellipse_geometry.h"

namespace kelvane::gdi::raster {

// Either order of the corners works, because min and max sort each pair before the clip.
Rect EllipseBounds(const Canvas& c, int l, int t, int r, int b) {
  return ClipRect(c, std::min(l, r), std::min(t, b), std::max(l, r),
                  std::max(t, b));
}

namespace {

// A piece of the outline, kept out of line: inlined into the loop over the
// pieces it costs more instructions than the calls.
[[gnu::noinline]] void DrawPiece(const Canvas& c, const Geom& g, const Piece& p, u64 lo, u64 hi,
                                 std::uint32_t pixel) {
  DrawPieceRange(c, g, p, lo, hi, pixel);
}

void EllipseWith(const Canvas& c, int l, int t, int r, int b, const std::uint32_t* pen,
                 const std::uint32_t* fill, bool shortcuts) {
  if (!Usable(c)) return;
  Geom g;
  if (!MakeGeom(l, t, r, b, &g, shortcuts)) return;
  // The inside is filled before the outline is drawn, so the pen overwrites any pixel the two
  // share.
  if (fill != nullptr && g.A > 0 && g.B > 0) {
    Rect box = EllipseBounds(c, l, t, r, b);
    for (int y = box.y0; y < box.y1; ++y) {
      i64 Y = 2 * static_cast<i64>(y) - g.cy2;
      u64 ay = static_cast<u64>(Y < 0 ? -Y : Y);
      u128 a2 = static_cast<u128>(g.A) * g.A;
      u128 b2 = static_cast<u128>(g.B) * g.B;
      u128 rr = a2 * (b2 - static_cast<u128>(ay) * ay);
      // rr is 0 when |Y| equals B, a row with no inside; skipping it also keeps rr - 1 from
      // wrapping.
      if (rr == 0) continue;
      // Largest X with X^2 B^2 < A^2 (B^2 - Y^2).
      u64 xm;
      // Subtracting 1 keeps the bound strict: with A = B = 5 and Y = 3, rr is 400, 399 / 25 is 15
      // and the root is 3, while X = 4 would lie exactly on the curve.
      if (!AlignDown(ISqrt(static_cast<u64>((rr - 1) / b2)), g.px, &xm)) continue;
      i64 xa = (-static_cast<i64>(xm) + g.cx2) / 2;
      i64 xb = (static_cast<i64>(xm) + g.cx2) / 2;
      FillRect(c, xa, y, xb + 1, static_cast<i64>(y) + 1, *fill);
    }
  }
  if (pen == nullptr) return;
  for (const Piece& p : kPieces) {
    u64 vEnd, lo, hi;
    // This call must come first, since PieceVisible takes the vEnd it sets.
    if (!PieceExists(g, p, &vEnd)) continue;
    if (!PieceVisible(g, p, c, vEnd, &lo, &hi)) continue;
    DrawPiece(c, g, p, lo, hi, *pen);
  }
}

}  // namespace

void Ellipse(const Canvas& c, int l, int t, int r, int b, const std::uint32_t* pen,
             const std::uint32_t* fill) {
  EllipseWith(c, l, t, r, b, pen, fill, true);
}

// Takes the same path as Ellipse; only the flag handed on to MakeGeom differs.
void EllipseGeneral(const Canvas& c, int l, int t, int r, int b, const std::uint32_t* pen,
                    const std::uint32_t* fill) {
  EllipseWith(c, l, t, r, b, pen, fill, false);
}

}  // namespace kelvane::gdi::raster
