/*
 * Strokes one segment with the selected pen and leaves the DC's current position at (x2, y2).
 */
#include "mechanism/mechanism.h"

namespace kelvane {

void DrawLine(HDC hdc, int x1, int y1, int x2, int y2) {
  MoveToEx(hdc, x1, y1, NULL);
  LineTo(hdc, x2, y2);
}

}  // namespace kelvane
