#include "scene/scene.h"

void CreateBackBuffer(SceneState& state, HDC windowDC) {
  state.backBuffer = CreateCompatibleDC(windowDC);
  // Compatible with the window's DC, so in the screen's format.
  state.backBufferBitmap =
      CreateCompatibleBitmap(windowDC, state.screenWidth, state.screenHeight);
  SelectObject(state.backBuffer, state.backBufferBitmap);
  // The memory DC's initial brush is the stock white one: the buffer starts
  // white.
  PatBlt(state.backBuffer, 0, 0, state.screenWidth, state.screenHeight,
         PATCOPY);
}

void DestroyBackBuffer(SceneState& state) {
  // The DC goes before its bitmap.
  DeleteDC(state.backBuffer);
  DeleteObject(state.backBufferBitmap);
  state.backBuffer = nullptr;
  state.backBufferBitmap = nullptr;
}
