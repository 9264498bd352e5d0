// A memory DC with a 32-bit bitmap selected and a trace attached: the surface
// most tests draw on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi_debug.h"
#include "platform/gdi_trace.h"
#include "platform/win32.h"

namespace kelvane::test {

class TracedBitmap {
 public:
  // A width x height bitmap, cleared to black, selected into a new memory DC,
  // with a trace attached after the setup (so the trace starts empty).
  TracedBitmap(int width, int height);
  ~TracedBitmap();
  TracedBitmap(const TracedBitmap&) = delete;
  TracedBitmap& operator=(const TracedBitmap&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The trace so far, whole and as lines (without their "\n").
  const std::string& trace() const { return trace_; }
  std::vector<std::string> Lines() const;
  void ClearTrace() { trace_.clear(); }

  // The pixel at (x, y) as 0x00RRGGBB; 0xFFFFFFFF outside the bitmap.
  std::uint32_t Pixel(int x, int y) const;
  // How many pixels are not black.
  int CountLit() const;
  // An ASCII picture of a region, '#' for lit and '.' for black, rows joined
  // with "\n": readable failure messages for small pixel fixtures.
  std::string Picture(int x, int y, int w, int h) const;

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  std::string trace_;
};

// Splits a trace into its lines (without their "\n").
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace kelvane::test
