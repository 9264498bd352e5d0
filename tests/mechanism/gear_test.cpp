#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mechanism/mechanism.h"
#include "tests/mechanism/trace_ops.h"
#include "tests/support/gdi_fixture.h"

namespace kelvane::test {
namespace {

std::vector<Op> GearOps(double cx, double cy, double m, double z, double theta) {
  TracedBitmap bitmap(64, 64);
  DrawGear(bitmap.dc(), cx, cy, m, z, theta);
  return ParseOps(bitmap.Lines());
}

bool IsTipArc(const Op& op, int left) { return op.kind == "Arc" && op.v[0] == left; }

// The passes of the tooth loop, each beginning with its tip arc.
std::vector<std::vector<Op>> SplitPasses(const std::vector<Op>& ops, int tipLeft) {
  std::vector<std::vector<Op>> passes;
  for (const Op& op : ops) {
    if (IsTipArc(op, tipLeft)) passes.emplace_back();
    if (!passes.empty()) passes.back().push_back(op);
  }
  return passes;
}

TEST(DrawGearTest, WorkedExampleToothZero) {
  std::vector<Op> ops = GearOps(100, 100, 6, 8, 0);
  ASSERT_EQ(ops.size(), 160u);

  const std::vector<Op> expected = {
      ArcOp(70, 70, 130, 130, 129, 101, 129, 98),
      Line(122, 104, 117, 104),  // second flank foot to the fillet
      Line(118, 112, 115, 110),  // next tooth's first flank foot to the fillet
      Line(115, 105, 117, 104),  // root point up the fillet
      Line(115, 110, 114, 106),  // fillet down to the root point
      Line(114, 106, 115, 105),  // squared root chord 1.9955: a line
      Line(122, 95, 123, 95),    // first radius step, first flank
      Line(122, 104, 123, 104),  // and second flank
  };
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(ops[i], expected[i]) << "operation " << i;

  // Seven radius steps, each a pair of lines continuing the two flanks.
  for (std::size_t i = 8; i < 20; ++i) {
    ASSERT_EQ(ops[i].kind, "Line") << i;
    EXPECT_EQ(ops[i].v[0], ops[i - 2].v[2]) << i;
    EXPECT_EQ(ops[i].v[1], ops[i - 2].v[3]) << i;
  }
  // Tooth 1 starts with its own tip arc.
  EXPECT_EQ(ops[20].kind, "Arc");
  EXPECT_EQ(ops[20].v[0], 70);
}

TEST(DrawGearTest, ThetaTurnsToothZeroClockwise) {
  // A quarter turn puts tooth 0 straight below the centre (y grows down).
  std::vector<Op> ops = GearOps(100, 100, 6, 8, std::acos(-1.0) / 2);
  ASSERT_FALSE(ops.empty());
  ASSERT_EQ(ops[0].kind, "Arc");
  EXPECT_NEAR(ops[0].v[4], 100, 2);
  EXPECT_NEAR(ops[0].v[5], 129, 1);
  EXPECT_LT(ops[0].v[4], ops[0].v[6]);  // start on the left, end on the right
}

// Passes of the tooth loop and drawing operations (a line or an arc each)
// for m = 6. Where 2 pi / z added z times stays a hair below 2 pi, a last
// pass draws tooth 0 again.
TEST(DrawGearTest, PassesAndOperationsByToothCount) {
  struct Case {
    int z;
    std::size_t passes;
    std::size_t ops;
  };
  const Case cases[] = {
      {8, 8, 160},    {24, 25, 650},   {32, 32, 896},   {40, 40, 1200},
      {42, 43, 1290}, {48, 49, 1568},  {60, 61, 2196},  {64, 65, 2470},
  };
  for (const Case& c : cases) {
    const double ra = c.z * 3.0 + 6.0;
    std::vector<Op> ops = GearOps(300, 300, 6, c.z, 0);
    EXPECT_EQ(ops.size(), c.ops) << "z = " << c.z;
    EXPECT_EQ(SplitPasses(ops, static_cast<int>(300 - ra)).size(), c.passes)
        << "z = " << c.z;
  }
}

TEST(DrawGearTest, NarrowSpacesCloseWithStraightChord) {
  // m = 6, z = 48: the space on the base circle is under 6 pixels wide, so
  // every space is the chord from the flank foot P2 to the next foot P3.
  auto passes = SplitPasses(GearOps(300, 300, 6, 48, 0), 300 - 150);
  ASSERT_EQ(passes.size(), 49u);
  for (const auto& pass : passes) {
    ASSERT_EQ(pass.size(), 32u);
    int arcs = 0;
    for (const Op& op : pass) arcs += op.kind == "Arc";
    EXPECT_EQ(arcs, 1);
    // pass[1] starts at P2, pass[2] at P3; pass[3] joins them.
    EXPECT_EQ(pass[3], Line(pass[1].v[0], pass[1].v[1], pass[2].v[0], pass[2].v[1]));
  }
}

TEST(DrawGearTest, WideRootIsArcOfRootCircle) {
  // m = 10, z = 8: rf = 27.5 and the squared root chord is about 5.5.
  auto passes = SplitPasses(GearOps(100, 100, 10, 8, 0), 100 - 50);
  ASSERT_EQ(passes.size(), 8u);
  for (const auto& pass : passes) {
    ASSERT_EQ(pass.size(), 30u);
    const Op& r1ToF1 = pass[3];
    const Op& f2ToR2 = pass[4];
    const Op& root = pass[5];
    ASSERT_EQ(root.kind, "Arc");
    EXPECT_EQ(std::vector<int>(root.v.begin(), root.v.begin() + 4),
              (std::vector<int>{72, 72, 127, 127}));
    // Counterclockwise on screen from R2 to R1.
    EXPECT_EQ(root.v[4], f2ToR2.v[2]);
    EXPECT_EQ(root.v[5], f2ToR2.v[3]);
    EXPECT_EQ(root.v[6], r1ToF1.v[0]);
    EXPECT_EQ(root.v[7], r1ToF1.v[1]);
  }
}

TEST(DrawGearTest, FlanksStartOnBaseCircleInsideRootCircle) {
  // z = 64, m = 10: rb = 300.70 lies 6.8 pixels inside rf = 307.5.
  auto passes = SplitPasses(GearOps(0, 0, 10, 64, 0), -330);
  ASSERT_EQ(passes.size(), 65u);
  const Op& p2ToF1 = passes[0][1];
  EXPECT_LT(std::hypot(p2ToF1.v[0], p2ToF1.v[1]), 302.0);
  EXPECT_GT(std::hypot(p2ToF1.v[0], p2ToF1.v[1]), 299.0);
  // 30 radius steps: 29 pairs of flank lines after the foot.
  EXPECT_EQ(passes[0].size(), 62u);
}

TEST(DrawGearTest, TipLessThanPixelAboveBaseDrawsNoFlanks) {
  // m = 0.5, z = 8: ra - rb = 0.62, so the radius loop runs once per tooth.
  auto passes = SplitPasses(GearOps(100, 100, 0.5, 8, 0), 97);
  ASSERT_EQ(passes.size(), 8u);
  for (const auto& pass : passes) {
    ASSERT_EQ(pass.size(), 4u);  // tip, two fillet chords, straight root
    EXPECT_EQ(pass[0].kind, "Arc");
  }
}

TEST(DrawGearTest, UndrawableArgumentsDrawNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double cx, cy, m, z, theta;
  };
  const Case cases[] = {
      {"m zero", 100, 100, 0, 8, 0},
      {"m negative", 100, 100, -6, 8, 0},
      {"m NaN", 100, 100, nan, 8, 0},
      {"m infinite", 100, 100, inf, 8, 0},
      {"m huge", 100, 100, 1e300, 8, 0},
      {"z zero", 100, 100, 6, 0, 0},
      {"z negative", 100, 100, 6, -8, 0},
      {"z NaN", 100, 100, 6, nan, 0},
      {"z infinite", 100, 100, 6, inf, 0},
      {"z huge", 100, 100, 1e-6, 1e300, 0},
      {"z above the bound", 100, 100, 0.01, kMaxGearTeeth * 2, 0},
      {"tip radius above the bound", 0, 0, 100, 200, 0},
      {"z 3: fillet does not fit", 100, 100, 6, 3, 0},
      {"z 1: root radius negative", 100, 100, 6, 1, 0},
      {"cx NaN", nan, 100, 6, 8, 0},
      {"cy infinite", 100, -inf, 6, 8, 0},
      {"theta NaN", 100, 100, 6, 8, nan},
      {"theta infinite", 100, 100, 6, 8, inf},
  };
  for (const Case& c : cases) {
    TracedBitmap bitmap(16, 16);
    DrawGear(bitmap.dc(), c.cx, c.cy, c.m, c.z, c.theta);
    EXPECT_EQ(bitmap.trace(), "") << c.what;
  }
}

// Gears at the edges of the drawable range: each coordinate lies near the
// tip circle's box (a NaN would turn into 0, far outside it).
TEST(DrawGearTest, EdgeOfRangeGearsStayInsideTipBox) {
  struct Case {
    const char* what;
    double m, z, theta;
  };
  const Case cases[] = {
      {"fewest teeth", 6, 3.27, 0},
      {"fractional teeth", 6, 8.5, 0},
      {"tiny module", 1e-9, 8, 0},
      {"denormal module", 5e-324, 8, 0},
      {"most teeth", 0.3, kMaxGearTeeth, 0},
      {"huge angle", 6, 8, 1e300},
      {"large negative angle", 6, 8, -1e18},
      {"denormal angle", 6, 8, 5e-324},
  };
  const double c = 1000.0;
  for (const Case& k : cases) {
    const double ra = k.z * k.m * 0.5 + k.m;
    std::vector<Op> ops = GearOps(c, c, k.m, k.z, k.theta);
    ASSERT_FALSE(ops.empty()) << k.what;
    for (const Op& op : ops)
      for (int v : op.v) {
        EXPECT_GE(v, c - ra - 1) << k.what << ": " << op;
        EXPECT_LE(v, c + ra + 1) << k.what << ": " << op;
      }
  }
}

TEST(DrawGearTest, FarAwayCentreSaturatesOffTheBitmap) {
  TracedBitmap bitmap(32, 32);
  DrawGear(bitmap.dc(), 1e300, -1e300, 6, 8, 0);
  std::vector<Op> ops = ParseOps(bitmap.Lines());
  ASSERT_EQ(ops.size(), 160u);
  for (const Op& op : ops)
    for (std::size_t i = 0; i < op.v.size(); ++i)
      EXPECT_EQ(op.v[i], i % 2 == 0 ? INT_MAX : INT_MIN) << op;
  EXPECT_EQ(bitmap.CountLit(), 0);
}

TEST(DrawGearTest, LargestDrawableGearIsBounded) {
  // The most teeth with the largest tip circle allowed.
  const double m = kMaxGearTipRadius / (kMaxGearTeeth / 2 + 1) * 0.999999;
  TracedBitmap bitmap(16, 16);
  DrawGear(bitmap.dc(), 0, 0, m, kMaxGearTeeth, 0);
  const std::string& trace = bitmap.trace();
  // A line traces as two calls, an arc as one.
  std::size_t lines = std::count(trace.begin(), trace.end(), '\n');
  std::size_t arcs = 0;
  for (std::size_t at = trace.find("Arc "); at != std::string::npos;
       at = trace.find("Arc ", at + 1))
    ++arcs;
  const std::size_t ops = (lines - arcs) / 2 + arcs;
  EXPECT_GT(ops, 100000u);
  EXPECT_LT(ops, 600000u);
}

}  // namespace
}  // namespace kelvane::test
