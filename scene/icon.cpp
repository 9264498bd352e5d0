// The icon, drawn by sampling: every pixel takes 4 x 4 points, each point the
// colour of the topmost shape under it, and averages them. The shapes are
// given in units of the face's radius, with thicknesses kept above about a
// pixel so the small sizes keep every part.
#include "scene/icon.h"

#include <algorithm>
#include <cmath>

#include "mechanism/numeric.h"

namespace kelvane {
namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0xFF2020;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kGear = 0x2AA8B4;  // the cyan of the frame's gears, dimmed

struct Point {
  double x, y;
};

// A stroke with round ends from `a` to `b`.
struct Capsule {
  Point a, b;
  double halfWidth;
  bool Contains(Point p) const {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey <= halfWidth * halfWidth;
  }
};

// The direction of a clock angle (fraction of a turn, clockwise from 12) in
// screen coordinates (y down).
Point Direction(double turns) {
  double a = turns * 2.0 * kPi;
  return {std::sin(a), -std::cos(a)};
}

// A hand from a little behind the centre out to `length`.
Capsule Hand(double turns, double length, double halfWidth) {
  Point d = Direction(turns);
  return {{-0.12 * d.x, -0.12 * d.y}, {length * d.x, length * d.y}, halfWidth};
}

class Face {
 public:
  explicit Face(int size) : pixel_(1.0 / (size * 0.48)), size_(size) {
    // 10:08:30: the hands apart and clear of the caption-free lower half.
    hour_ = Hand((10.0 + 8.5 / 60.0) / 12.0, 0.50, Thick(0.085, 1.1));
    minute_ = Hand(8.5 / 60.0, 0.76, Thick(0.06, 0.9));
    second_ = Hand(0.5, 0.80, Thick(0.018, 0.5));
    ringInner_ = 0.94 - Thick(0.09, 1.5);
    ticks_ = size >= 32 ? 12 : 4;
    for (int i = 0; i < ticks_; ++i) {
      Point d = Direction(static_cast<double>(i) / ticks_);
      bool quarter = i % (ticks_ / 4) == 0;
      double inner = quarter ? 0.62 : 0.70;
      tick_[i] = {{inner * d.x, inner * d.y}, {0.84 * d.x, 0.84 * d.y},
                  quarter ? Thick(0.05, 0.8) : Thick(0.03, 0.5)};
    }
  }

  // The colour at a point (units of the radius, centre 0), or -1 outside.
  long Sample(Point p) const {
    double r2 = p.x * p.x + p.y * p.y;
    if (r2 > 1.0) return -1;
    if (size_ >= 32 && second_.Contains(p)) return kRed;
    if (r2 <= Sq(Thick(0.07, 1.3))) return kRed;  // the hub
    if (minute_.Contains(p) || hour_.Contains(p)) return kWhite;
    if (r2 >= ringInner_ * ringInner_ && r2 <= 0.94 * 0.94) return kRed;
    if (r2 >= Sq(0.60) && r2 <= Sq(0.85))
      for (int i = 0; i < ticks_; ++i)
        if (tick_[i].Contains(p)) return kRed;
    if (size_ >= 24 && InGear(p, r2)) return kGear;
    return kBlack;
  }

 private:
  static double Sq(double v) { return v * v; }

  // A thickness of `units`, but at least `pixels` pixels across.
  double Thick(double units, double pixels) const {
    return std::max(units, pixels * pixel_);
  }

  // A gear of 10 teeth round the centre, with a hole: root 0.38, tips 0.52.
  bool InGear(Point p, double r2) const {
    if (r2 < Sq(0.26) || r2 > Sq(0.52)) return false;
    if (r2 <= Sq(0.38)) return r2 >= Sq(0.30);
    double phase = std::atan2(p.y, p.x) / (2.0 * kPi) * 10.0;
    phase -= std::floor(phase);
    // A tooth: flanks over 0.15 of a pitch each, top 0.3, gap 0.4.
    double height;
    if (phase < 0.15) {
      height = phase / 0.15;
    } else if (phase < 0.45) {
      height = 1.0;
    } else if (phase < 0.6) {
      height = (0.6 - phase) / 0.15;
    } else {
      height = 0.0;
    }
    return std::sqrt(r2) <= 0.38 + 0.14 * height;
  }

  double pixel_;  // one pixel in units of the radius
  int size_;
  Capsule hour_, minute_, second_;
  double ringInner_;
  int ticks_;
  Capsule tick_[12];
};

}  // namespace

std::vector<std::uint32_t> DrawIcon(int size) {
  size = std::clamp(size, 1, 1024);
  Face face(size);
  constexpr int kSamples = 4;
  const double centre = size / 2.0, radius = size * 0.48;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      unsigned r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Point p{(x + (sx + 0.5) / kSamples - centre) / radius,
                  (y + (sy + 0.5) / kSamples - centre) / radius};
          long colour = face.Sample(p);
          if (colour < 0) continue;
          r += (colour >> 16) & 0xFF;
          g += (colour >> 8) & 0xFF;
          b += colour & 0xFF;
          ++covered;
        }
      }
      if (covered == 0) continue;
      std::uint32_t alpha = (covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples);
      out[static_cast<std::size_t>(y) * size + x] =
          alpha << 24 | (r / covered) << 16 | (g / covered) << 8 | (b / covered);
    }
  }
  return out;
}

}  // namespace kelvane
