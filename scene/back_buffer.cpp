#include "scene/back_buffer.h"

Offscreen CreateOffscreen(HDC like, int width, int height) {
  Offscreen made;
  made.dc = CreateCompatibleDC(like);
  // Compatible with `like`, so in its format (a window's: the screen's).
  if (made.dc) made.bitmap = CreateCompatibleBitmap(like, width, height);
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
