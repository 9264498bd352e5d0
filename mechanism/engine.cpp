#include <cmath>
#include <cstdlib>

#include "mechanism/mechanism.h"
#include "mechanism/numeric.h"
#include "mechanism/rotor_flank.h"

namespace kelvane {

namespace {

bool EngineSizesInRange(double R, double e) {
  return std::fabs(R) <= kelvane::kMaxEngineSize && std::fabs(e) <= kelvane::kMaxEngineSize;
}

bool EngineCentreInRange(double cx, double cy) {
  return std::fabs(cx) <= kelvane::kMaxEngineCentre && std::fabs(cy) <= kelvane::kMaxEngineCentre;
}

}  // namespace

void DrawHousing(HDC hdc, int cx, int cy, int R, int e) {
  // Compared as doubles: std::abs(INT_MIN) would overflow.
  if (!EngineSizesInRange(R, e) || !EngineCentreInRange(cx, cy)) return;

  Ellipse(hdc, cx - 2 * e, cy - 2 * e, cx + 2 * e, cy + 2 * e);

  const int n = R + e;
  if (n <= 0) return;  // no curve: for n = 0 every sample would be acos(0/0)

  // Each quarter runs as a chain from the short axis to an end of the long
  // axis; the remembered point is the centre plus the truncated offset.
  int px = 0;
  int py = 0;
  for (int i = 0; i <= n; ++i) {
    const double t = std::acos(static_cast<double>(i) / n);
    const double s = e * std::sin(3.0 * t) + R * std::sin(t);
    const double c = e * std::cos(3.0 * t) + R * std::cos(t);
    if (i == 0) px = TruncateToInt(s);
    const int xr = TruncateToInt(cx + s);
    const int xl = TruncateToInt(cx - s);
    const int yd = TruncateToInt(cy + c);
    const int yu = TruncateToInt(cy - c);
    DrawLine(hdc, xr, yd, cx + px, cy + py);
    DrawLine(hdc, xl, yd, cx - px, cy + py);
    DrawLine(hdc, xr, yu, cx + px, cy - py);
    DrawLine(hdc, xl, yu, cx - px, cy - py);
    px = TruncateToInt(s);
    py = TruncateToInt(c);
  }
}

void DrawRotor(HDC hdc, double cx, double cy, double R, double e,
               double shaftAngle, double flankPi) {
  // Non-finite values fail the range tests too.
  if (!EngineSizesInRange(R, e) || !EngineCentreInRange(cx, cy)) return;
  if (!std::isfinite(shaftAngle) || !std::isfinite(flankPi)) return;

  const double theta = shaftAngle;
  const double ox = -e * std::sin(theta);
  const double oy = -e * std::cos(theta);
  const double rx = cx + ox;
  const double ry = cy + oy;

  Ellipse(hdc, TruncateToInt(rx - 3.0 * e), TruncateToInt(ry - 3.0 * e),
          TruncateToInt(rx + 3.0 * e), TruncateToInt(ry + 3.0 * e));
  Ellipse(hdc, TruncateToInt(cx - 2.0 * e), TruncateToInt(cy - 2.0 * e),
          TruncateToInt(cx + 2.0 * e), TruncateToInt(cy + 2.0 * e));

  // The flanks are the inner envelope of the housing only while 3|e| <= R.
  // R * R > 0 also keeps k9 finite, since 9 e e <= R * R.
  if (!(R > 0.0 && 3.0 * std::fabs(e) <= R && R * R > 0.0)) return;
  const double k9 = 9.0 * e * e / (R * R);
  const double k3 = 3.0 * e * e / R;
  const double phi = -(2.0 / 3.0) * theta;
  const double cosT = std::cos(theta);
  const double sinT = std::sin(theta);
  const double cosP = std::cos(phi);
  const double sinP = std::sin(phi);

  for (int k = 0; k < kelvane::kRotorFlankSamples; ++k) {
    const double u = kelvane::RotorFlankParameter(k, flankPi);
    const double sin3u = std::sin(3.0 * u);
    // k9 may round a hair above 1 when R = 3|e|, where the root is 0.
    const double root = std::sqrt(std::fmax(0.0, 1.0 - k9 * (sin3u * sin3u)));
    double a = 2.0 * e * std::cos(3.0 * u) * root;
    if (kelvane::RotorFlankIsNegated(u, flankPi)) a = -a;

    // The flank point with the rotor centre at (0, -e), middle apex up.
    const double sin2u = std::sin(2.0 * u);
    const double cos2u = std::cos(2.0 * u);
    const double sin6u = std::sin(6.0 * u);
    const double p = (R + a) * sin2u + k3 * sin6u * cos2u;
    const double q = (R + a) * cos2u - k3 * sin2u * sin6u - e;

    // Carried about the housing centre by theta, then turned about the rotor
    // centre by phi: the rotor turns by theta / 3 in all.
    const double x1 = p * cosT + q * sinT;
    const double y1 = q * cosT - p * sinT;
    const double x2 = x1 - ox;
    const double y2 = y1 - oy;
    const double x3 = x2 * cosP + y2 * sinP;
    const double y3 = y2 * cosP - x2 * sinP;

    const int x = TruncateToInt(x3 + ox + cx);
    const int y = TruncateToInt(y3 + oy + cy);
    if (k == 0)
      MoveToEx(hdc, x, y, NULL);
    else
      LineTo(hdc, x, y);
  }
}

}  // namespace kelvane
