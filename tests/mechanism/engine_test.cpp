#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mechanism/mechanism.h"
#include "mechanism/rotor_flank.h"
#include "scene/variant.h"
#include "tests/mechanism/trace_ops.h"
#include "tests/support/gdi_fixture.h"

namespace kelvane::test {
namespace {

constexpr double kPi = 3.141592653589793;

std::vector<Op> HousingOps(int cx, int cy, int R, int e) {
  TracedBitmap bitmap(16, 16);
  DrawHousing(bitmap.dc(), cx, cy, R, e);
  return ParseOps(bitmap.Lines());
}

std::vector<Op> RotorOps(double cx, double cy, double R, double e,
                         double theta, double flankPi = kPi) {
  TracedBitmap bitmap(16, 16);
  DrawRotor(bitmap.dc(), cx, cy, R, e, theta, flankPi);
  return ParseCalls(bitmap.Lines());
}

struct Point {
  int x;
  int y;
};

// The rotor outline: a MoveToEx and then LineTo after LineTo.
std::vector<Point> Chain(const std::vector<Op>& calls) {
  std::vector<Point> chain;
  for (const Op& call : calls)
    if (call.kind == "MoveToEx" || call.kind == "LineTo")
      chain.push_back({call.v[0], call.v[1]});
  return chain;
}

void ExpectWithinPixel(Point p, int x, int y, const std::string& what) {
  EXPECT_LE(std::abs(p.x - x), 1) << what << ": (" << p.x << ", " << p.y << ")";
  EXPECT_LE(std::abs(p.y - y), 1) << what << ": (" << p.x << ", " << p.y << ")";
}

// --- housing --------------------------------------------------------------

TEST(DrawHousingTest, WorkedExample) {
  std::vector<Op> ops = HousingOps(300, 200, 80, 11);
  ASSERT_EQ(ops.size(), 1u + 368u);
  EXPECT_EQ(ops[0], EllipseOp(278, 178, 322, 222));
  for (std::size_t i = 1; i < ops.size(); ++i) ASSERT_EQ(ops[i].kind, "Line") << i;

  // First sample, on the short axis: four single points.
  EXPECT_EQ(ops[1], Line(369, 200, 369, 200));
  EXPECT_EQ(ops[2], Line(231, 200, 231, 200));
  EXPECT_EQ(ops[3], Line(369, 200, 369, 200));
  EXPECT_EQ(ops[4], Line(231, 200, 231, 200));
  // Sample 91 reaches the ends of the long axis.
  EXPECT_EQ(ops[365].v[0], 300);
  EXPECT_EQ(ops[365].v[1], 291);
  EXPECT_EQ(ops[366].v[1], 291);
  EXPECT_EQ(ops[367].v[1], 109);
  EXPECT_EQ(ops[368].v[0], 300);
  EXPECT_EQ(ops[368].v[1], 109);
}

TEST(DrawHousingTest, QuartersChainToRememberedPoints) {
  // Each segment ends at the centre plus the previous sample's truncated
  // offset. On the right and lower side that is the previous new point
  // exactly; on the left and upper side the new point truncates the sum and
  // may lie one pixel further in.
  std::vector<Op> ops = HousingOps(300, 200, 80, 11);
  ASSERT_EQ(ops.size(), 369u);
  int leftUpOffByOne = 0;
  for (std::size_t sample = 1; sample < 92; ++sample) {
    const Op& rightDown = ops[1 + 4 * sample];
    const Op& previousRightDown = ops[1 + 4 * (sample - 1)];
    EXPECT_EQ(rightDown.v[2], previousRightDown.v[0]) << sample;
    EXPECT_EQ(rightDown.v[3], previousRightDown.v[1]) << sample;

    const Op& leftUp = ops[4 + 4 * sample];
    const Op& previousLeftUp = ops[4 + 4 * (sample - 1)];
    const int dx = leftUp.v[2] - previousLeftUp.v[0];
    const int dy = leftUp.v[3] - previousLeftUp.v[1];
    EXPECT_TRUE(dx == 0 || dx == 1) << sample << ": " << leftUp;
    EXPECT_TRUE(dy == 0 || dy == 1) << sample << ": " << leftUp;
    leftUpOffByOne += dx != 0 || dy != 0;
  }
  EXPECT_GT(leftUpOffByOne, 45);
}

TEST(DrawHousingTest, ZeroEccentricityIsCircleInFourQuarters) {
  std::vector<Op> ops = HousingOps(300, 200, 80, 0);
  ASSERT_EQ(ops.size(), 1u + 4u * 81u);
  EXPECT_EQ(ops[0], EllipseOp(300, 200, 300, 200));
  for (std::size_t i = 1; i < ops.size(); ++i) {
    const double r = std::hypot(ops[i].v[0] - 300, ops[i].v[1] - 200);
    EXPECT_NEAR(r, 80, 1.5) << ops[i];
  }
}

TEST(DrawHousingTest, NoCurveWithoutPositiveSampleCount) {
  // R + e = 0 (every sample would be acos(0 / 0)) and R + e < 0: the gear
  // circle alone.
  EXPECT_EQ(HousingOps(300, 200, 0, 0), (std::vector<Op>{EllipseOp(300, 200, 300, 200)}));
  EXPECT_EQ(HousingOps(300, 200, -11, 11), (std::vector<Op>{EllipseOp(278, 178, 322, 222)}));
  EXPECT_EQ(HousingOps(300, 200, -80, 11), (std::vector<Op>{EllipseOp(278, 178, 322, 222)}));
}

TEST(DrawHousingTest, OutOfRangeArgumentsDrawNothing) {
  // Sums like cx - 2e or R + e would overflow int.
  struct Case {
    int cx, cy, R, e;
  };
  const Case cases[] = {
      {300, 200, INT_MAX, INT_MAX}, {300, 200, 80, INT_MIN},
      {INT_MAX, 200, 80, 11},       {300, INT_MIN, 80, 11},
      {300, 200, kMaxEngineSize + 1, 0},
      {kMaxEngineCentre + 1, 200, 80, 11},
  };
  for (const Case& c : cases) {
    TracedBitmap bitmap(16, 16);
    DrawHousing(bitmap.dc(), c.cx, c.cy, c.R, c.e);
    EXPECT_EQ(bitmap.trace(), "") << c.cx << " " << c.cy << " " << c.R << " " << c.e;
  }
}

TEST(DrawHousingTest, LargestInRangeStaysInsideItsBox) {
  // The extreme corner of the range: no overflow (the sanitizer build checks
  // the sums) and every point on or inside the curve's box.
  const int c = -kMaxEngineCentre;
  const int size = kMaxEngineSize;
  TracedBitmap bitmap(16, 16);
  DrawHousing(bitmap.dc(), c, c, size, size);
  const std::vector<std::string> lines = bitmap.Lines();
  ASSERT_EQ(lines.size(), 1u + 8u * (2u * size + 1u));
  EXPECT_EQ(ParseTraceLine(lines[0]),
            EllipseOp(c - 2 * size, c - 2 * size, c + 2 * size, c + 2 * size));
  for (std::size_t i = 1; i < lines.size(); i += 997)
    for (int v : ParseTraceLine(lines[i]).v) {
      EXPECT_GE(v, c - 2 * size - 1) << lines[i];
      EXPECT_LE(v, c + 2 * size + 1) << lines[i];
    }
}

// --- rotor ----------------------------------------------------------------

TEST(DrawRotorTest, WorkedExampleAtZero) {
  std::vector<Op> ops = RotorOps(300, 200, 80, 11, 0);
  ASSERT_EQ(ops.size(), 2u + 91u);
  EXPECT_EQ(ops[0], EllipseOp(267, 156, 333, 222));
  EXPECT_EQ(ops[1], EllipseOp(278, 178, 322, 222));
  EXPECT_EQ(ops[2].kind, "MoveToEx");
  ASSERT_EQ(ops[2].v.size(), 2u);
  for (std::size_t i = 3; i < ops.size(); ++i) EXPECT_EQ(ops[i].kind, "LineTo") << i;

  std::vector<Point> chain = Chain(ops);
  ASSERT_EQ(chain.size(), 91u);
  ExpectWithinPixel(chain[0], 369, 229, "lower-right apex");
  ExpectWithinPixel(chain[30], 300, 109, "top apex");
  ExpectWithinPixel(chain[60], 230, 229, "lower-left apex");
  ExpectWithinPixel(chain[90], chain[0].x, chain[0].y, "closing apex");
}

TEST(DrawRotorTest, QuarterTurnMovesRotorLeft) {
  std::vector<Op> ops = RotorOps(300, 200, 80, 11, kPi / 2);
  ASSERT_EQ(ops.size(), 93u);
  EXPECT_EQ(ops[0], EllipseOp(256, 167, 322, 233));  // rotor centre (289, 200)
  EXPECT_EQ(ops[1], EllipseOp(278, 178, 322, 222));
  ExpectWithinPixel(Chain(ops)[0], 369, 200, "apex level with the rotor centre");
}

TEST(DrawRotorTest, ShaftTurnsShiftTheOutline) {
  std::vector<Point> at0 = Chain(RotorOps(300, 200, 80, 11, 0));
  std::vector<Point> at2Pi = Chain(RotorOps(300, 200, 80, 11, 2 * kPi));
  std::vector<Point> at6Pi = Chain(RotorOps(300, 200, 80, 11, 6 * kPi));
  ASSERT_EQ(at0.size(), 91u);
  ASSERT_EQ(at2Pi.size(), 91u);
  ASSERT_EQ(at6Pi.size(), 91u);
  // 2 pi turns the rotor by a third: the same outline, one flank on.
  ExpectWithinPixel(at2Pi[0], 300, 109, "2 pi: top apex first");
  for (int k = 0; k < 91; ++k) {
    const int j = k + 30 > 90 ? k + 30 - 90 : k + 30;  // sample 90 closes on 0
    const Point p = at0[j];
    ExpectWithinPixel(at2Pi[k], p.x, p.y, "2 pi, sample " + std::to_string(k));
    ExpectWithinPixel(at6Pi[k], at0[k].x, at0[k].y, "6 pi, sample " + std::to_string(k));
  }
}

TEST(DrawRotorTest, ZeroEccentricityIsPointsOnCircle) {
  std::vector<Op> ops = RotorOps(300, 200, 80, 0, 0.7);
  ASSERT_EQ(ops.size(), 93u);
  EXPECT_EQ(ops[0], EllipseOp(300, 200, 300, 200));
  EXPECT_EQ(ops[1], EllipseOp(300, 200, 300, 200));
  for (Point p : Chain(ops)) EXPECT_NEAR(std::hypot(p.x - 300, p.y - 200), 80, 1.5);
}

TEST(DrawRotorTest, FlankParameterOfBothPrograms) {
  EXPECT_EQ(kWindowVariant.rotorFlankPi, 3.14);
  EXPECT_EQ(kSaverVariant.rotorFlankPi, kPi);

  // kelvane: 3.14 throughout, each sample evaluated as pi/6 + (k pi)/90.
  EXPECT_EQ(RotorFlankParameter(0, 3.14), 0.5233333333333333);
  EXPECT_EQ(RotorFlankParameter(90, 3.14), 3.6633333333333336);
  EXPECT_NE(RotorFlankParameter(90, 3.14), 0.5233333333333333 + 90 * 0.03488888888888889);
  EXPECT_TRUE(RotorFlankIsNegated(1.57, 3.14));
  EXPECT_FALSE(RotorFlankIsNegated(std::nextafter(1.57, 0.0), 3.14));
  EXPECT_TRUE(RotorFlankIsNegated(std::nextafter(2.6166666666666667, 0.0), 3.14));
  EXPECT_FALSE(RotorFlankIsNegated(2.6166666666666667, 3.14));

  // kelvane_saver: pi. Samples at 30, 90 and 210 degrees (pi/6, pi/2 and
  // 7pi/6 = 0.5235987755982988..., 1.5707963267948966..., 3.6651914291880921...),
  // and the middle flank from pi/2 up to 5pi/6 = 2.6179938779914943...
  EXPECT_EQ(RotorFlankParameter(0, kPi), 0.5235987755982988);
  EXPECT_EQ(RotorFlankParameter(30, kPi), 1.5707963267948966);
  EXPECT_EQ(RotorFlankParameter(90, kPi), 3.665191429188092);
  EXPECT_TRUE(RotorFlankIsNegated(1.5707963267948966, kPi));
  EXPECT_FALSE(RotorFlankIsNegated(std::nextafter(1.5707963267948966, 0.0), kPi));
  EXPECT_TRUE(RotorFlankIsNegated(std::nextafter(2.6179938779914944, 0.0), kPi));
  EXPECT_FALSE(RotorFlankIsNegated(2.6179938779914944, kPi));
}

TEST(DrawRotorTest, WindowFlankPiLeavesOutlineOpen) {
  // With 3.14 the last sample falls short of 7 pi / 6 and the outline does
  // not quite close: about 9 pixels on a rotor of radius 3000.
  std::vector<Point> window = Chain(RotorOps(0, 0, 3000, 400, 0, 3.14));
  std::vector<Point> saver = Chain(RotorOps(0, 0, 3000, 400, 0, kPi));
  ASSERT_EQ(window.size(), 91u);
  ASSERT_EQ(saver.size(), 91u);
  ExpectWithinPixel(saver[90], saver[0].x, saver[0].y, "saver closes");
  const double gap = std::hypot(window[90].x - window[0].x, window[90].y - window[0].y);
  EXPECT_GT(gap, 6.0);
  EXPECT_LT(gap, 13.0);
}

TEST(DrawRotorTest, WithoutEnvelopeOnlyGearCircles) {
  // R = 0, R < 3e, R < 3|e| with e negative, a negative R, and an R whose
  // square underflows: no outline.
  struct Case {
    double R, e;
  };
  const Case cases[] = {{0, 0},     {0, 11},       {32, 11},          {32, -11},
                        {-80, 11},  {1e-300, 0},   {1e-170, 3e-171}};
  for (const Case& c : cases) {
    std::vector<Op> ops = RotorOps(300, 200, c.R, c.e, 0.5);
    ASSERT_EQ(ops.size(), 2u) << c.R << " " << c.e;
    EXPECT_EQ(ops[0].kind, "Ellipse");
    EXPECT_EQ(ops[1], EllipseOp(300 - static_cast<int>(2 * c.e), 200 - static_cast<int>(2 * c.e),
                                300 + static_cast<int>(2 * c.e), 200 + static_cast<int>(2 * c.e)));
  }
}

TEST(DrawRotorTest, EdgeOfEnvelopeDrawsNoNaN) {
  // R = 3e where 9e^2 / R^2 rounds to a hair above 1: the square root's
  // argument would go negative at the apexes. A NaN coordinate would show
  // as 0, far from the centre.
  struct Case {
    double R, e;
  };
  const double e = 1000.0 / 97.0;
  const Case cases[] = {{3.0 * e, e}, {3.0 * e, -e}};
  for (const Case& c : cases) {
    std::vector<Op> ops = RotorOps(500, 500, c.R, c.e, 1.0);
    ASSERT_EQ(ops.size(), 93u) << c.R;
    for (const Op& op : ops)
      for (int v : op.v) {
        EXPECT_GE(v, 500 - 4 * std::fabs(c.e) - c.R - 1) << c.R << ": " << op;
        EXPECT_LE(v, 500 + 4 * std::fabs(c.e) + c.R + 1) << c.R << ": " << op;
      }
  }
}

TEST(DrawRotorTest, UndrawableArgumentsDrawNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double cx, cy, R, e, theta, flankPi;
  };
  const Case cases[] = {
      {"cx NaN", nan, 200, 80, 11, 0, kPi},
      {"cy infinite", 300, inf, 80, 11, 0, kPi},
      {"cx beyond range", 1e300, 200, 80, 11, 0, kPi},
      {"R NaN", 300, 200, nan, 11, 0, kPi},
      {"R huge", 300, 200, 1e300, 1e299, 0, kPi},
      {"e infinite", 300, 200, 80, -inf, 0, kPi},
      {"e beyond range", 300, 200, 80, kMaxEngineSize * 2.0, 0, kPi},
      {"theta NaN", 300, 200, 80, 11, nan, kPi},
      {"theta infinite", 300, 200, 80, 11, inf, kPi},
      {"flankPi NaN", 300, 200, 80, 11, 0, nan},
      {"flankPi infinite", 300, 200, 80, 11, 0, inf},
  };
  for (const Case& c : cases) {
    TracedBitmap bitmap(16, 16);
    DrawRotor(bitmap.dc(), c.cx, c.cy, c.R, c.e, c.theta, c.flankPi);
    EXPECT_EQ(bitmap.trace(), "") << c.what;
  }
}

TEST(DrawRotorTest, HugeShaftAngleStaysInsideHousingBox) {
  // Any finite angle: the outline stays within R + e of the centre.
  for (double theta : {1e300, -1e18, 5e-324}) {
    std::vector<Point> chain = Chain(RotorOps(300, 200, 80, 11, theta));
    ASSERT_EQ(chain.size(), 91u) << theta;
    for (Point p : chain) EXPECT_LE(std::hypot(p.x - 300, p.y - 200), 92.5) << theta;
  }
}

}  // namespace
}  // namespace kelvane::test
