/*
 * Measures the window's client area afresh and hands it to SetEngineSize, so callers pass only the
 * window and a factor.
 */
#include "scene/clockwork.h"
#include "scene/front_end.h"

void GetClientSize(HWND hwnd, int* width, int* height) {
  RECT rect = {0, 0, 0, 0};
  GetClientRect(hwnd, &rect);
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
}

void UpdateEngineSize(SceneState& state, HWND hwnd, int factor) {
  int width = 0;
  int height = 0;
  GetClientSize(hwnd, &width, &height);
  SetEngineSize(state, width, height, factor);
}
