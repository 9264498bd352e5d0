#include <cmath>
#include <initializer_list>

#include "mechanism/mechanism.h"
#include "mechanism/numeric.h"

namespace kelvane {

namespace {

// An offset from the gear centre, kept unrounded until it is drawn.
struct Offset {
  double x;
  double y;
};

Offset AtPolar(double radius, double angle) {
  return {radius * std::cos(angle), radius * std::sin(angle)};
}

Offset Rotated(Offset p, double angle) {
  double c = std::cos(angle);
  double s = std::sin(angle);
  return {p.x * c - p.y * s, p.y * c + p.x * s};
}

double SquaredDistance(Offset a, Offset b) {
  double dx = a.x - b.x;
  double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// What a call derives once from m and z.
struct GearShape {
  double pitch;  // 2 pi / z, the angle from one tooth to the next
  double rb;     // base radius
  double ra;     // tip radius
  double rf;     // root radius
  double beta0;  // half the tooth's angular width on the base circle
  double betaA;  // half the tooth's angular width on the tip circle
  double gamma;  // the space's angular width on the base circle
  double delta;  // from the flank's base line to the fillet centre
  Offset fillet;  // the fillet point F for a tooth at angle 0
};

// False when the gear cannot be drawn: no teeth, no room for the fillets, or
// too large to draw in bounded time.
bool ShapeGear(double m, double z, GearShape* g) {
  if (!(m > 0.0 && z > 0.0 && z <= kelvane::kMaxGearTeeth)) return false;  // NaN too
  if (!std::isfinite(m)) return false;

  const double alpha = kPi * 0.11111111111111112;
  const double rp = z * m * 0.5;
  const double rb = std::cos(alpha) * rp;
  const double ra = rp + m;
  const double rf = rp - m * 1.25;
  const double alphaP = std::acos(rb / rp);
  const double invP = std::tan(alphaP) - alphaP;
  const double hp = kPi / z * 0.5;
  const double beta0 = hp + invP;
  const double alphaA = std::acos(rb / ra);
  const double betaA = hp - (std::tan(alphaA) - alphaA - invP);
  const double gamma = (kPi + kPi) / z - (hp + hp) - (invP + invP);
  const double rhoF = rf + 0.38 * m;
  // The fillet circle (radius 0.38 m) must fit above the gear centre.
  if (!(rf > 0.0 && m * 0.38 / rf <= 1.0)) return false;
  const double delta = std::asin(m * 0.38 / rf);
  const Offset fillet = {
      rhoF * std::cos(delta + beta0) + 0.38 * m * std::sin(delta),
      rhoF * std::sin(delta + beta0) - 0.38 * m * std::cos(delta)};

  // rb > 0 keeps acos(rb / r) defined; a tip radius within bounds keeps the
  // 1-pixel radius steps few and growing.
  if (!(rb > 0.0 && ra <= kelvane::kMaxGearTipRadius)) return false;
  for (double v : {alphaP, invP, beta0, betaA, gamma, delta, fillet.x,
                   fillet.y})
    if (!std::isfinite(v)) return false;

  *g = {(kPi + kPi) / z, rb, ra, rf, beta0, betaA, gamma, delta, fillet};
  return true;
}

// A point as drawn: the offset from the centre, rounded.
struct Pixel {
  int x;
  int y;
};

class GearPen {
 public:
  GearPen(HDC hdc, double cx, double cy) : hdc_(hdc), cx_(cx), cy_(cy) {}

  Pixel At(Offset p) const { return {X(p), Y(p)}; }

  void Line(Offset from, Offset to) const { Line(At(from), At(to)); }
  void Line(Pixel from, Pixel to) const { DrawLine(hdc_, from.x, from.y, to.x, to.y); }

  // The part of the circle of `radius` about the centre from the ray through
  // `from` counterclockwise on screen to the ray through `to`.
  void CircleArc(double radius, Offset from, Offset to) const {
    Arc(hdc_, TruncateToInt(cx_ - radius), TruncateToInt(cy_ - radius),
        TruncateToInt(radius + cx_), TruncateToInt(radius + cy_), X(from),
        Y(from), X(to), Y(to));
  }

 private:
  int X(Offset p) const { return TruncateToInt(cx_ + p.x); }
  int Y(Offset p) const { return TruncateToInt(cy_ + p.y); }

  HDC hdc_;
  double cx_;
  double cy_;
};

// The tip and the space that follows the tooth whose centre line lies at
// angle `a` (t + theta), drawn from the flank feet on the base circle.
void DrawTipAndSpace(const GearPen& pen, const GearShape& g, double t,
                     double theta, Offset p2, Offset p3) {
  const double a = t + theta;
  pen.CircleArc(g.ra, AtPolar(g.ra, a + g.betaA), AtPolar(g.ra, a - g.betaA));

  const Offset f1 = Rotated(g.fillet, a);
  const Offset f2 = Rotated(g.fillet, a + g.gamma);
  pen.Line(p2, f1);
  pen.Line(p3, f2);

  // A space narrower than 6 pixels on the base circle is closed straight.
  if (SquaredDistance(p3, p2) < 36.0) {
    pen.Line(p2, p3);
    return;
  }
  const Offset r1 = AtPolar(g.rf, a + g.beta0 + g.delta);
  const Offset r2 = AtPolar(g.rf, a + g.pitch - g.beta0 - g.delta);
  pen.Line(r1, f1);
  pen.Line(f2, r2);
  if (SquaredDistance(r1, r2) <= 2.0)
    pen.Line(r2, r1);
  else
    pen.CircleArc(g.rf, r2, r1);
}

// The involute's polar angle at each radius step: the same for every tooth
// of one call, so it is worked out once per call (up to this many steps; a
// gear with more computes the rest as it goes).
constexpr int kInvoluteSteps = 64;

}  // namespace

void DrawGear(HDC hdc, double cx, double cy, double m, double z, double theta) {
  if (!(std::isfinite(cx) && std::isfinite(cy) && std::isfinite(theta))) return;
  GearShape g;
  if (!ShapeGear(m, z, &g)) return;
  const GearPen pen(hdc, cx, cy);

  double involute[kInvoluteSteps];
  int known = 0;
  for (double r = g.rb; r <= g.ra && known < kInvoluteSteps; r = r + 1.0) {
    const double phi = std::acos(g.rb / r);
    involute[known++] = std::tan(phi) - phi;
  }

  // The tooth angle accumulates by repeated addition; for some z the sum
  // after z steps is a hair below 2 pi and tooth 0 is drawn once more.
  // `next` carries the next tooth's first flank foot: a3 below is, operation
  // for operation, that tooth's a1 (t + pitch is its t), so the point is the
  // same to the bit and is not worked out twice.
  Offset next{};
  bool haveNext = false;
  for (double t = 0.0; t < kPi + kPi; t = t + g.pitch) {
    // Where the three involutes leave the base circle: this tooth's two
    // flanks and the first flank of the next tooth.
    const double a1 = t - g.beta0 + theta;
    const double a2 = t + g.beta0 + theta;
    const double a3 = t + g.pitch - g.beta0 + theta;

    // The flanks' last points, as drawn: each is the start of the next
    // segment.
    Pixel prev1{};
    Pixel prev2{};
    int step = 0;
    for (double r = g.rb; r <= g.ra; r = r + 1.0, ++step) {
      double e;  // involute polar angle at r
      if (step < known) {
        e = involute[step];
      } else {
        const double phi = std::acos(g.rb / r);
        e = std::tan(phi) - phi;
      }
      const Offset p1 = (step == 0 && haveNext) ? next : AtPolar(r, a1 + e);
      const Offset p2 = AtPolar(r, a2 - e);
      if (step == 0) {
        next = AtPolar(r, a3 + e);
        haveNext = true;
        DrawTipAndSpace(pen, g, t, theta, p2, next);
      }
      const Pixel d1 = pen.At(p1);
      const Pixel d2 = pen.At(p2);
      if (step != 0) {
        pen.Line(prev1, d1);
        pen.Line(prev2, d2);
      }
      prev1 = d1;
      prev2 = d2;
    }
  }
}

}  // namespace kelvane
