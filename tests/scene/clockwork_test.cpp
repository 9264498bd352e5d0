// The clockwork: the angle columns of both programs, the layout's positions
// and pens through the frame trace, and the engine-size rule.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/variant.h"
#include "tests/support/gdi_fixture.h"

namespace {

using kelvane::kClockworkElements;
using kelvane::test::TracedBitmap;

constexpr double kPi = 3.141592653589793;

const kelvane::Variant* const kBoth[] = {&kelvane::kWindowVariant,
                                             &kelvane::kSaverVariant};

std::vector<double> Angles(const kelvane::Variant& d, double D) {
  std::vector<double> a(kClockworkElements);
  d.clockworkAngles(D, a.data());
  return a;
}

// --- angle columns ---------------------------------------------------------

// At D = 0 each angle is its offset alone. Worked out here from the layout:
// the lines of centres lie at 69.08, 28.993 and 8.991 degrees to the x axis,
// and half a tooth pitch of a z-tooth gear is pi / z. kelvane_saver uses pi;
// kelvane 3.14 for the first line's angle and 3.141592 for the rest.
TEST(ClockworkAngles, OffsetsAtDriveAngleZero) {
  struct Column {
    const kelvane::Variant* variant;
    double firstPi, pi;
  };
  for (Column c : {Column{&kelvane::kWindowVariant, 3.14, 3.141592},
                   Column{&kelvane::kSaverVariant, kPi, kPi}}) {
    const double line1 = c.firstPi * 69.08 / 180, line2 = c.pi * 28.993 / 180,
                 line3 = c.pi * 8.991 / 180;
    const double want[kClockworkElements] = {
        line1 - c.pi / 48,  // gear 1
        line1,              // gear 2
        -c.pi / 40,         // gear 3
        0.0,                // gear 4
        0.0,                // the housing
        0.0,                // the shaft
        -line2,             // gear 6
        -line2 - c.pi / 64, // gear 7
        -line2,             // gear 8
        c.pi / 60 - line2,  // gear 9
        -line3,             // gear 10
        c.pi / 32 - line3,  // gear 11
        -line3,             // gear 12
        c.pi / 24 - line3,  // gear 13
    };
    auto a = Angles(*c.variant, 0.0);
    for (int i = 0; i < kClockworkElements; ++i)
      EXPECT_NEAR(a[i], want[i], 1e-15) << c.variant->name << " element " << i + 1;
  }
  // The figure quoted for the saver's gear 1.
  EXPECT_NEAR(Angles(kelvane::kSaverVariant, 0.0)[0], 1.1402236, 1e-7);
}

// Each element's angle is its offset plus its rate times D; the two columns
// carry the same rates and, up to the precision of their pi, the same offsets.
TEST(ClockworkAngles, RatesAndOffsetsAgreeBetweenPrograms) {
  const double rates[kClockworkElements] = {
      -1.0 / 3, 2.0,        2.0,         -10.0,       0.0,
      30.0,     -1.0 / 3,   1.0 / 24,    1.0 / 24,    -1.0 / 180,
      -1.0 / 180, -1.0 / 720, -1.0 / 720, 1.0 / 2160};
  auto window0 = Angles(kelvane::kWindowVariant, 0.0);
  auto saver0 = Angles(kelvane::kSaverVariant, 0.0);
  for (const auto* d : kBoth) {
    auto a0 = Angles(*d, 0.0);
    for (double D : {-6.0 * kPi, -18.84, 5.0}) {
      auto a = Angles(*d, D);
      for (int i = 0; i < kClockworkElements; ++i) {
        EXPECT_NEAR((a[i] - a0[i]) / D, rates[i], 1e-12)
            << d->name << " element " << i + 1 << " D " << D;
      }
    }
  }
  for (int i = 0; i < kClockworkElements; ++i) {
    EXPECT_NEAR(window0[i], saver0[i], 1e-3) << "element " << i + 1;
  }
}

// At D = 0, in each meshing pair one gear points a tooth along the line of
// centres and the other has the middle of a space there.
TEST(ClockworkAngles, MeshingPairsLineUpAtDriveAngleZero) {
  struct Gear {
    int element;  // index into the angle column
    int dx, dy;
    int teeth;
  };
  struct Pair {
    Gear tooth, space;
  };
  const Pair pairs[] = {
      {{1, -60, -157, 8}, {0, 0, 0, 48}},       // gear 2 into gear 1
      {{3, -209, -157, 8}, {2, -60, -157, 40}}, // gear 4 into gear 3
      {{6, 0, 0, 8}, {7, 157, -87, 64}},        // gear 5 into gear 6
      {{8, 157, -87, 8}, {9, 0, 0, 60}},        // gear 7 into gear 8
      {{10, 0, 0, 8}, {11, 158, -25, 32}},      // gear 9 into gear 10
      {{12, 158, -25, 8}, {13, 0, 0, 24}},      // gear 11 into gear 12
  };
  auto residue = [](double angle, double pitch) {
    double r = std::fmod(angle, pitch);
    if (r < 0) r += pitch;
    if (r > pitch / 2) r -= pitch;
    return r;
  };
  for (const auto* d : kBoth) {
    auto a = Angles(*d, 0.0);
    for (const Pair& p : pairs) {
      double toward = std::atan2(p.space.dy - p.tooth.dy,
                                 p.space.dx - p.tooth.dx);
      double back = std::atan2(p.tooth.dy - p.space.dy,
                               p.tooth.dx - p.space.dx);
      EXPECT_NEAR(residue(a[p.tooth.element] - toward, 2 * kPi / p.tooth.teeth),
                  0.0, 2e-3)
          << d->name << " element " << p.tooth.element + 1;
      EXPECT_NEAR(residue(a[p.space.element] + kPi / p.space.teeth - back,
                          2 * kPi / p.space.teeth),
                  0.0, 2e-3)
          << d->name << " element " << p.space.element + 1;
    }
  }
}

// --- the engine-size rule ----------------------------------------------------

TEST(EngineSize, Rule) {
  struct Case {
    int width, height, factor;
    int radius, eccentricity;
  };
  const Case cases[] = {
      {800, 600, 3, 100, 14},   {800, 600, 7, 233, 33},
      {801, 601, 3, 100, 14},   {100, 80, 3, 13, 1},
      {100, 80, 7, 31, 4},      {1024, 768, 3, 128, 18},
      {1280, 1024, 3, 170, 24}, {152, 112, 3, 18, 2},
      {152, 112, 7, 43, 6},     {0, 0, 3, 0, 0},
      {0, 0, 7, 0, 0},          {500, 42, 3, 7, 1},
      {41, 500, 3, 6, 0},       {6, 6, 3, 1, 0},
      {5, 500, 3, 0, 0},        {500, 5, 7, 1, 0},
  };
  for (const Case& c : cases) {
    int radius = -1, eccentricity = -1;
    kelvane::ComputeEngineSize(c.width, c.height, c.factor, &radius, &eccentricity);
    EXPECT_EQ(radius, c.radius) << c.width << "x" << c.height << " f" << c.factor;
    EXPECT_EQ(eccentricity, c.eccentricity)
        << c.width << "x" << c.height << " f" << c.factor;
  }
}

TEST(EngineSize, HugeClientAreaDoesNotOverflow) {
  int radius = 0, eccentricity = 0;
  kelvane::ComputeEngineSize(INT_MAX, INT_MAX, 9, &radius, &eccentricity);
  EXPECT_EQ(radius, INT_MAX / 2);
  EXPECT_EQ(eccentricity, INT_MAX / 2 / 7);
}

TEST(EngineSize, SetEngineSizeStoresClientSize) {
  kelvane::SceneState state;
  kelvane::SetEngineSize(state, 1024, 768, 7);
  EXPECT_EQ(state.clientWidth, 1024);
  EXPECT_EQ(state.clientHeight, 768);
  EXPECT_EQ(state.housingRadius, 298);
  EXPECT_EQ(state.eccentricity, 42);
}

// --- DrawClockwork through the trace -----------------------------------------

struct Sections {
  // Per pen colour: the boxes of the arcs and ellipses drawn in it.
  std::map<std::string, std::set<std::string>> arcs, ellipses;
  std::vector<std::string> penCalls;
};

Sections ParseSections(const std::vector<std::string>& lines) {
  Sections s;
  std::string pen = "(none)";
  for (const std::string& line : lines) {
    if (line.rfind("SelectObject pen ", 0) == 0) pen = line.substr(17);
    if (line.rfind("CreatePen", 0) == 0 || line.rfind("SelectObject", 0) == 0 ||
        line.rfind("DeleteObject", 0) == 0) {
      s.penCalls.push_back(line);
    }
    int l, t, r, b;
    if (std::sscanf(line.c_str(), "Arc %d %d %d %d", &l, &t, &r, &b) == 4) {
      s.arcs[pen].insert(std::to_string(l) + " " + std::to_string(t) + " " +
                         std::to_string(r) + " " + std::to_string(b));
    }
    if (std::sscanf(line.c_str(), "Ellipse %d %d %d %d", &l, &t, &r, &b) == 4) {
      s.ellipses[pen].insert(std::to_string(l) + " " + std::to_string(t) +
                             " " + std::to_string(r) + " " + std::to_string(b));
    }
  }
  return s;
}

// DrawClockwork's trace for a client area, as RenderFrame calls it: the red
// pen selected on entry, the last pen left for the caller to delete.
std::string ClockworkTrace(int width, int height, double driveAngle,
                           const kelvane::Variant& d) {
  TracedBitmap buffer(64, 64);
  HGDIOBJ oldPen = SelectObject(buffer.dc(), CreatePen(PS_SOLID, 1, 0x0000FF));
  HGDIOBJ oldBrush = SelectObject(buffer.dc(), GetStockObject(NULL_BRUSH));
  buffer.ClearTrace();
  kelvane::SceneState state;
  state.variant = &d;
  state.driveAngle = driveAngle;
  kelvane::SetEngineSize(state, width, height, 3);
  kelvane::DrawClockwork(buffer.dc(), state);
  std::string trace = buffer.trace();
  DeleteObject(SelectObject(buffer.dc(), oldPen));
  SelectObject(buffer.dc(), oldBrush);
  return trace;
}

// The tip arcs of tooth 0 have the box centre +- tip radius: each gear's
// position, size and pen show in them.
TEST(Clockwork, PositionsAndPensAt800x600) {
  const auto before = kelvane::gdi::GetObjectCounts();
  Sections s = ParseSections(kelvane::test::SplitLines(
      ClockworkTrace(800, 600, 0.0, kelvane::kSaverVariant)));
  const auto after = kelvane::gdi::GetObjectCounts();
  EXPECT_EQ(after.Live(), before.Live());
  EXPECT_EQ(after.misuses, before.misuses);

  struct Expect {
    const char* pen;
    const char* box;
    const char* what;
  };
  const Expect arcs[] = {
      {"0xA0A0A0", "250 150 550 450", "gear 1 at (400, 300)"},
      {"0x00FF00", "310 113 370 173", "gear 2 at (340, 143)"},
      {"0x00FF00", "214 17 466 269", "gear 3 at (340, 143)"},
      {"0x00FF00", "161 113 221 173", "gear 4 at (191, 143)"},
      {"0x00FF00", "375 275 425 325", "gear 5 at (400, 300)"},
      {"0x808000", "392 48 722 378", "gear 6 at (557, 213)"},
      {"0x808000", "360 260 440 340", "gear 9 at (400, 300)"},
      {"0x008080", "422 139 694 411", "gear 10 at (558, 275)"},
      {"0x008080", "508 225 608 325", "gear 11 at (558, 275)"},
      {"0x008080", "270 170 530 430", "gear 12 at (400, 300)"},
  };
  for (const Expect& e : arcs) {
    EXPECT_TRUE(s.arcs[e.pen].count(e.box)) << e.what;
  }
  // The engine at gear 4's centre, R 100 and e 14: the stationary gear circle
  // (radius 28) and, at shaft angle 0, the rotor gear circle (radius 42)
  // about the rotor centre 14 above.
  EXPECT_TRUE(s.ellipses["0x00FF00"].count("163 115 219 171"));
  EXPECT_TRUE(s.ellipses["0x00FF00"].count("149 87 233 171"));
  EXPECT_EQ(s.ellipses.size(), 1u);

  const std::vector<std::string> pens = {
      "CreatePen 0xA0A0A0",  "SelectObject pen 0xA0A0A0",
      "DeleteObject pen 0x0000FF", "CreatePen 0x00FF00",
      "SelectObject pen 0x00FF00", "DeleteObject pen 0xA0A0A0",
      "CreatePen 0x808000",  "SelectObject pen 0x808000",
      "DeleteObject pen 0x00FF00", "CreatePen 0x008080",
      "SelectObject pen 0x008080", "DeleteObject pen 0x808000",
  };
  EXPECT_EQ(s.penCalls, pens);
}

TEST(Clockwork, OddSizeSharesTheCentre) {
  for (const auto* d : kBoth) {
    EXPECT_EQ(ClockworkTrace(801, 601, -7.3, *d),
              ClockworkTrace(800, 600, -7.3, *d))
        << d->name;
  }
}

// One program's record carrying the other's constants draws the other's
// clockwork, call for call: nothing but the constants tells them apart. And
// the constants do differ.
TEST(Clockwork, ProgramsDifferOnlyInTheirConstants) {
  const kelvane::Variant& window = kelvane::kWindowVariant;
  const kelvane::Variant& saver = kelvane::kSaverVariant;
  kelvane::Variant windowWithSaversConstants = window;
  windowWithSaversConstants.rotorFlankPi = saver.rotorFlankPi;
  windowWithSaversConstants.driveAngle = saver.driveAngle;
  windowWithSaversConstants.clockworkAngles = saver.clockworkAngles;
  kelvane::Variant saverWithWindowsConstants = saver;
  saverWithWindowsConstants.rotorFlankPi = window.rotorFlankPi;
  saverWithWindowsConstants.driveAngle = window.driveAngle;
  saverWithWindowsConstants.clockworkAngles = window.clockworkAngles;
  for (double D : {0.0, -3.0, 17.5}) {
    const std::string windowTrace = ClockworkTrace(800, 600, D, window);
    const std::string saverTrace = ClockworkTrace(800, 600, D, saver);
    EXPECT_NE(windowTrace, saverTrace) << D;
    EXPECT_EQ(ClockworkTrace(800, 600, D, windowWithSaversConstants), saverTrace) << D;
    EXPECT_EQ(ClockworkTrace(800, 600, D, saverWithWindowsConstants), windowTrace) << D;
  }
}

TEST(Clockwork, TinyClientAreasDrawWithoutLeaks) {
  const auto before = kelvane::gdi::GetObjectCounts();
  for (auto [w, h] : {std::pair{0, 0}, std::pair{5, 5}, std::pair{41, 41},
                      std::pair{3, 900}}) {
    std::string trace = ClockworkTrace(w, h, -1.0, kelvane::kWindowVariant);
    EXPECT_NE(trace.find("SelectObject pen 0x008080"), std::string::npos);
  }
  const auto after = kelvane::gdi::GetObjectCounts();
  EXPECT_EQ(after.Live(), before.Live());
  EXPECT_EQ(after.misuses, before.misuses);
}

}  // namespace
