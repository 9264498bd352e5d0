#include "scene/clockwork.h"

#include <cstdint>

#include "mechanism/mechanism.h"
#include "mechanism/numeric.h"

namespace kelvane {

namespace {

constexpr COLORREF kGrey = 0xA0A0A0;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kTeal = 0x808000;
constexpr COLORREF kOlive = 0x008080;

enum class Kind { kGear, kHousing, kRotor };

struct Element {
  Kind kind;
  int dx, dy;  // centre offset from the middle of the client area
  double module;
  double teeth;
  COLORREF pen;
};

// The layout in drawing order; where outlines touch, later ones win. The
// angle of element i comes from the variant's angle column.
constexpr Element kLayout[kelvane::kClockworkElements] = {
    {Kind::kGear, 0, 0, 6.0, 48, kGrey},                          // gear 1
    {Kind::kGear, -60, -157, 6.0, 8, kGreen},                     // gear 2
    {Kind::kGear, -60, -157, 6.0, 40, kGreen},                    // gear 3
    {Kind::kGear, -209, -157, 6.0, 8, kGreen},                    // gear 4
    {Kind::kHousing, -209, -157, 0.0, 0, kGreen},                 // housing
    {Kind::kRotor, -209, -157, 0.0, 0, kGreen},                   // rotor
    {Kind::kGear, 0, 0, 5.0, 8, kGreen},                          // gear 5
    {Kind::kGear, 157, -87, 5.0, 64, kTeal},                      // gear 6
    {Kind::kGear, 157, -87, 5.333333333333333, 8, kTeal},         // gear 7
    {Kind::kGear, 0, 0, 5.333333333333333, 60, kTeal},            // gear 8
    {Kind::kGear, 0, 0, 8.0, 8, kTeal},                           // gear 9
    {Kind::kGear, 158, -25, 8.0, 32, kOlive},                     // gear 10
    {Kind::kGear, 158, -25, 10.0, 8, kOlive},                     // gear 11
    {Kind::kGear, 0, 0, 10.0, 24, kOlive},                        // gear 12
};

// Selects a new pen and deletes the one it replaced. A pen that cannot be
// selected is deleted again and the previous pen stays in use.
void ReplacePen(HDC dc, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ replaced = SelectObject(dc, pen);
  if (replaced) {
    DeleteObject(replaced);
  } else if (pen) {
    DeleteObject(pen);
  }
}

}  // namespace

void DrawClockwork(HDC hdc, const SceneState& state) {
  const int cx = state.clientWidth / 2;
  const int cy = state.clientHeight / 2;
  double angles[kelvane::kClockworkElements];
  state.variant->clockworkAngles(state.driveAngle, angles);

  for (int i = 0; i < kelvane::kClockworkElements; ++i) {
    const Element& el = kLayout[i];
    if (i == 0 || el.pen != kLayout[i - 1].pen) ReplacePen(hdc, el.pen);
    const int x = cx + el.dx;
    const int y = cy + el.dy;
    switch (el.kind) {
      case Kind::kGear:
        DrawGear(hdc, x, y, el.module, el.teeth, angles[i]);
        break;
      case Kind::kHousing:
        DrawHousing(hdc, x, y, state.housingRadius, state.eccentricity);
        break;
      case Kind::kRotor:
        DrawRotor(hdc, x, y, state.housingRadius, state.eccentricity,
                  angles[i], state.variant->rotorFlankPi);
        break;
    }
  }
}

void ComputeEngineSize(int width, int height, int factor, int* housingRadius,
                       int* eccentricity) {
  // Formed in 64 bits: half * factor can exceed int for large factors.
  const std::int64_t smaller = width < height ? width : height;
  const std::int64_t half = smaller / 2;
  const int radius = ClampToInt(half * factor / 9);
  *housingRadius = radius;
  *eccentricity = radius / 7;
}

void SetEngineSize(SceneState& state, int width, int height, int factor) {
  state.clientWidth = width;
  state.clientHeight = height;
  ComputeEngineSize(width, height, factor, &state.housingRadius,
                    &state.eccentricity);
}

}  // namespace kelvane
