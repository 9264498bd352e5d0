#include "scene/back_buffer.h"

namespace kelvane {
namespace {

// Without a DC to be like, the bitmap takes the format of a 1x1 32-bit DIB
// section put into the memory DC first: Windows makes a bitmap compatible with
// a DC that holds a DIB section in that DIB's format, and needs no display
// for either. (The DC's own first bitmap is monochrome, and so would be one
// made compatible with it; Windows documents no null DC here.)
HBITMAP CreateScreenFormatBitmap(HDC memoryDC, int width, int height) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = 1;
  format.bmiHeader.biHeight = -1;  // top down
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP pattern = CreateDIBSection(memoryDC, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!pattern) return nullptr;
  HGDIOBJ first = SelectObject(memoryDC, pattern);
  HBITMAP bitmap = CreateCompatibleBitmap(memoryDC, width, height);
  SelectObject(memoryDC, first);
  DeleteObject(pattern);
  return bitmap;
}

}  // namespace

Offscreen CreateOffscreen(HDC like, int width, int height) {
  Offscreen made;
  made.dc = CreateCompatibleDC(like);
  // Compatible with `like`, so in its format (a window's: the screen's).
  if (made.dc)
    made.bitmap = like ? CreateCompatibleBitmap(like, width, height)
                       : CreateScreenFormatBitmap(made.dc, width, height);
  if (!made.bitmap) {
    DeleteOffscreen(made);
    return made;
  }
  SelectObject(made.dc, made.bitmap);
  // The memory DC's initial brush is the stock white one: the surface starts
  // white.
  PatBlt(made.dc, 0, 0, width, height, PATCOPY);
  return made;
}

void DeleteOffscreen(Offscreen& offscreen) {
  // The DC goes before its bitmap.
  if (offscreen.dc) DeleteDC(offscreen.dc);
  if (offscreen.bitmap) DeleteObject(offscreen.bitmap);
  offscreen = Offscreen{};
}

void CreateBackBuffer(SceneState& state, HDC windowDC) {
  const Offscreen made =
      CreateOffscreen(windowDC, state.screenWidth, state.screenHeight);
  state.backBuffer = made.dc;
  state.backBufferBitmap = made.bitmap;
}

void DestroyBackBuffer(SceneState& state) {
  Offscreen held{state.backBuffer, state.backBufferBitmap};
  DeleteOffscreen(held);
  state.backBuffer = nullptr;
  state.backBufferBitmap = nullptr;
}

}  // namespace kelvane
