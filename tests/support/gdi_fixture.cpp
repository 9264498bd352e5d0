/*
 * Draws on a memory DC whose GDI calls are traced into a string, and lets a test look at the
 * outcome from both sides. The constructor clears the bitmap before the trace starts, and the
 * destructor undoes the setup in reverse. Lines cuts the trace up through SplitLines, while
 * Picture builds its rows from Pixel.
 */
#include "tests/support/gdi_fixture.h"

namespace kelvane::test {

TracedBitmap::TracedBitmap(int width, int height)
    : width_(width), height_(height) {
  dc_ = CreateCompatibleDC(nullptr);
  // In colour: compatible with the screen, not with the new DC, whose first
  // bitmap is monochrome.
  bitmap_ = CreateCompatibleBitmap(nullptr, width, height);
  // The bitmap that was there is kept because the destructor must put it back: GDI does not delete
  // a bitmap still selected into a DC.
  oldBitmap_ = SelectObject(dc_, bitmap_);
  HGDIOBJ oldBrush = SelectObject(dc_, GetStockObject(BLACK_BRUSH));
  PatBlt(dc_, 0, 0, width, height, PATCOPY);
  SelectObject(dc_, oldBrush);
  gdi::StartTrace(dc_, &trace_);
}

TracedBitmap::~TracedBitmap() {
  gdi::StopTrace(dc_);
  SelectObject(dc_, oldBitmap_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

std::vector<std::string> TracedBitmap::Lines() const {
  return SplitLines(trace_);
}

std::uint32_t TracedBitmap::Pixel(int x, int y) const {
  gdi::PixelView view;
  if (!gdi::GetBitmapPixels(bitmap_, &view)) return 0xFFFFFFFFu;
  if (x < 0 || y < 0 || x >= view.width || y >= view.height) return 0xFFFFFFFFu;
  // The stride counts pixels, not bytes: with a stride of 8, (3, 2) reads element 19.
  return view.pixels[static_cast<std::size_t>(y) * view.stride + x];
}

int TracedBitmap::CountLit() const {
  gdi::PixelView view;
  if (!gdi::GetBitmapPixels(bitmap_, &view)) return 0;
  int lit = 0;
  for (int y = 0; y < view.height; ++y)
    for (int x = 0; x < view.width; ++x)
      if (view.pixels[static_cast<std::size_t>(y) * view.stride + x] != 0) ++lit;
  return lit;
}

std::string TracedBitmap::Picture(int x0, int y0, int w, int h) const {
  std::string out;
  for (int y = y0; y < y0 + h; ++y) {
    if (y > y0) out += '\n';
    for (int x = x0; x < x0 + w; ++x) {
      std::uint32_t p = Pixel(x, y);
      // The outside value is tested first, since it is nonzero too and would show as lit.
      out += (p == 0xFFFFFFFFu) ? ' ' : (p != 0 ? '#' : '.');
    }
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline still counts, and a final newline adds no empty line: "a\nb"
    // and "a\nb\n" both give two lines.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace kelvane::test
