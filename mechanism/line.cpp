#include "mechanism/mechanism.h"

void DrawLine(HDC hdc, int x1, int y1, int x2, int y2) {
  MoveToEx(hdc, x1, y1, NULL);
  LineTo(hdc, x2, y2);
}
