// One frame: the time base (second-change rule, driveAngle of both programs)
// and RenderFrame's use of the back buffer's objects.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/variant.h"
#include "tests/support/gdi_fixture.h"

namespace {

using kelvane::test::TracedBitmap;

// Only the second varies; the date stays 4 March 2006, 10:08, since tm_year counts from 1900 and
// tm_mon from 0. Two frames from this helper therefore differ in their second alone.
std::tm AtSecond(int second) {
  std::tm t{};
  t.tm_year = 2006 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 10;
  t.tm_min = 8;
  t.tm_sec = second;
  return t;
}

// The state borrows the DC and bitmap of `buffer` and keeps a pointer to `variant`, so both must
// outlive it. The client size is independent of the buffer's and may be smaller or larger.
// lastSecond and tickCount keep their initial 0 unless the test sets them.
kelvane::SceneState StateFor(const TracedBitmap& buffer, int clientWidth,
                    int clientHeight,
                    const kelvane::Variant& variant) {
  kelvane::SceneState state;
  state.variant = &variant;
  state.screenWidth = buffer.width();
  state.screenHeight = buffer.height();
  state.backBuffer = buffer.dc();
  state.backBufferBitmap = buffer.bitmap();
  kelvane::SetEngineSize(state, clientWidth, clientHeight, 3);
  return state;
}

// Matches only at the start of a line, because rfind with position 0 looks nowhere further. PatBlt
// is kept with the object calls so that the fill's place between the brush selections is checked
// too.
bool IsObjectCall(const std::string& line) {
  for (const char* prefix : {"CreatePen", "SelectObject", "DeleteObject",
                             "PatBlt"}) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// --- the second-change rule ------------------------------------------------

TEST(SecondChange, ResetsOnlyWhenTmSecDiffers) {
  struct Case {
    const char* what;
    double tickCount;
    int lastSecond;
    int tmSec;
    double expectedCount;
    double expectedFraction;
  };
  const Case cases[] = {
      // lastSecond starts at 0: the first frame keeps its tick only at 0.
      {"first frame at second 0", 1.0, 0, 0, 1.0, 0.1},
      {"first frame at another second", 1.0, 0, 17, 0.0, 0.0},
      {"new second after many ticks", 37.0, 16, 17, 0.0, 0.0},
      {"minute change 59 -> 0", 12.0, 59, 0, 0.0, 0.0},
      {"same second, ticks within it", 5.0, 17, 17, 5.0, 0.5},
      // Ticks piled up with no frame drawn, tm_sec unchanged: used as is.
      {"same second, piled-up ticks", 25.0, 17, 17, 25.0, 2.5},
  };
  for (const Case& c : cases) {
    kelvane::SceneState state;
    state.tickCount = c.tickCount;
    state.lastSecond = c.lastSecond;
    // The fraction is the count left after the rule, divided by ten: 37 ticks with a changed
    // second become 0 and give 0.0, while 25 ticks in the same second stay and give 2.5.
    double fraction = kelvane::ApplySecondChange(state, c.tmSec);
    EXPECT_EQ(state.tickCount, c.expectedCount) << c.what;
    // -0.0 compares equal to 0.0, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(state.tickCount)) << c.what;
    // The new second is stored in every case, reset or not; otherwise the next frame would compare
    // against a stale one.
    EXPECT_EQ(state.lastSecond, c.tmSec) << c.what;
    EXPECT_DOUBLE_EQ(fraction, c.expectedFraction) << c.what;
  }
}

TEST(SecondChange, SceneStateStartsAtZero) {
  kelvane::SceneState state;
  EXPECT_EQ(state.tickCount, 0.0);
  EXPECT_EQ(state.lastSecond, 0);
  // Each tick adds exactly one, and no frame is needed between ticks.
  kelvane::AdvanceTick(state);
  kelvane::AdvanceTick(state);
  EXPECT_EQ(state.tickCount, 2.0);
}

// --- driveAngle --------------------------------------------------------------

TEST(DriveAngle, BothProgramsFactors) {
  struct Case {
    const kelvane::Variant* variant;
    int tmSec;
    double tickCount;
    double expected;
  };
  // Both programs turn by (-second - ticks / 10) times a factor: 0.314 for the window, pi * 0.1
  // for the saver. Second 30 with 5 ticks gives -30.5 * 0.314 = -9.577 and -30.5 * pi * 0.1 =
  // -9.58186.
  const Case cases[] = {
      {&kelvane::kWindowVariant, 30, 5.0, -9.577},
      {&kelvane::kSaverVariant, 30, 5.0, -9.581857593448869},
      {&kelvane::kWindowVariant, 59, 9.0, -18.8086},
      {&kelvane::kSaverVariant, 59, 9.0, -18.818139995002863},
      {&kelvane::kWindowVariant, 0, 3.0, -0.0942},
      {&kelvane::kSaverVariant, 0, 3.0, -0.09424777960769379},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.variant->driveAngle(c.tmSec, c.tickCount), c.expected,
                1e-12)
        << c.variant->name << " " << c.tmSec << " " << c.tickCount;
  }
}

TEST(DriveAngle, ExactlyZeroAtSecondZero) {
  for (const kelvane::Variant* d :
       {&kelvane::kWindowVariant, &kelvane::kSaverVariant}) {
    double angle = d->driveAngle(0, 0.0);
    EXPECT_EQ(angle, 0.0) << d->name;
    // Negating the second as a double would give -0.0, and -0.0 - 0.0 keeps that sign through the
    // multiplication. EXPECT_EQ alone would let it pass.
    EXPECT_FALSE(std::signbit(angle)) << d->name;
  }
}

TEST(DriveAngle, ExtremeSecondsDoNotOverflow) {
  // -tm_sec of INT_MIN does not fit an int.
  EXPECT_DOUBLE_EQ(kelvane::kWindowVariant.driveAngle(INT_MIN, 0.0),
                   2147483648.0 * 0.314);
  EXPECT_DOUBLE_EQ(kelvane::kSaverVariant.driveAngle(INT_MIN, 0.0),
                   (2147483648.0 * 3.141592653589793) * 0.1);
}

// --- RenderFrame -------------------------------------------------------------

TEST(RenderFrame, NewSecondResetsAndZeroesDriveAngle) {
  TracedBitmap buffer(160, 120);
  for (const kelvane::Variant* d :
       {&kelvane::kWindowVariant, &kelvane::kSaverVariant}) {
    kelvane::SceneState state = StateFor(buffer, 160, 120, *d);
    // Second 59 against 0 is a change, so the 14 ticks are dropped. Had they been kept, the angle
    // would stand at a fraction of 1.4 instead of zero.
    state.lastSecond = 59;
    state.tickCount = 14.0;
    kelvane::RenderFrameAt(state, AtSecond(0));
    EXPECT_EQ(state.tickCount, 0.0) << d->name;
    EXPECT_EQ(state.lastSecond, 0) << d->name;
    EXPECT_EQ(state.driveAngle, 0.0) << d->name;
    EXPECT_FALSE(std::signbit(state.driveAngle)) << d->name;
  }
}

TEST(RenderFrame, PaintWithoutTickRepeatsTheFrame) {
  TracedBitmap buffer(160, 120);
  kelvane::SceneState state = StateFor(buffer, 160, 120, kelvane::kWindowVariant);
  // Matches the second of the frame drawn below, so the three ticks survive; any other value would
  // reset them and the test would compare two frames at tick 0.
  state.lastSecond = 41;
  state.tickCount = 3.0;
  kelvane::RenderFrameAt(state, AtSecond(41));
  const double angle = state.driveAngle;
  const std::string first = buffer.trace();
  // The trace accumulates over calls, so it is emptied to leave the second frame's calls alone for
  // the comparison.
  buffer.ClearTrace();
  kelvane::RenderFrameAt(state, AtSecond(41));
  EXPECT_EQ(state.driveAngle, angle);
  EXPECT_EQ(state.tickCount, 3.0);
  EXPECT_EQ(buffer.trace(), first);

  // A tick in the same second moves everything on by a tenth.
  kelvane::AdvanceTick(state);
  buffer.ClearTrace();
  kelvane::RenderFrameAt(state, AtSecond(41));
  // Four ticks now: -41.4 * 0.314 = -12.9996, against -41.3 * 0.314 = -12.9682 for the frame
  // before.
  EXPECT_NEAR(state.driveAngle, (-41.0 - 0.4) * 0.314, 1e-12);
  EXPECT_NE(buffer.trace(), first);
}

TEST(RenderFrame, AccumulatedTicksPushTheFractionAboveOne) {
  TracedBitmap buffer(160, 120);
  kelvane::SceneState state = StateFor(buffer, 160, 120, kelvane::kSaverVariant);
  state.lastSecond = 20;
  state.tickCount = 25.0;
  kelvane::RenderFrameAt(state, AtSecond(20));
  EXPECT_EQ(state.tickCount, 25.0);
  // The count is not capped at ten: 25 ticks at second 20 give -22.5 * pi * 0.1, the angle that
  // second 22 with 5 ticks would have.
  EXPECT_NEAR(state.driveAngle, ((-20.0 - 2.5) * 3.141592653589793) * 0.1,
              1e-12);
}

// The objects of one frame, in order: the red pen and black brush replace the
// buffer's own ones, the fill covers the whole screen-sized buffer, the null
// brush stays for the rest of the frame, the clockwork's pens replace one
// another, and the buffer's own pen and brush come back before the last pen
// is deleted.
TEST(RenderFrame, ObjectSequenceOfOneFrame) {
  TracedBitmap buffer(300, 200);
  // Colours that the frame does not use itself, so the trace shows clearly when the buffer's own
  // pen and brush come back.
  HPEN ownPen = CreatePen(PS_SOLID, 1, 0x123456);
  HBRUSH ownBrush = CreateSolidBrush(0x654321);
  HGDIOBJ initialPen = SelectObject(buffer.dc(), ownPen);
  HGDIOBJ initialBrush = SelectObject(buffer.dc(), ownBrush);
  // Drops the selections made just above, so that the trace begins with the frame's first call.
  buffer.ClearTrace();
  // Counted after the test's own pen and brush exist, so a difference afterwards is due to the
  // frame alone.
  const auto before = kelvane::gdi::GetObjectCounts();

  // A client area smaller than the 300 x 200 buffer makes the two sizes distinguishable: the fill
  // must show the buffer's numbers, the dial those of the client area.
  kelvane::SceneState state = StateFor(buffer, 100, 80, kelvane::kWindowVariant);
  kelvane::RenderFrameAt(state, AtSecond(12));

  const auto after = kelvane::gdi::GetObjectCounts();
  EXPECT_EQ(after.pens, before.pens);
  EXPECT_EQ(after.brushes, before.brushes);
  EXPECT_EQ(after.Live(), before.Live());
  EXPECT_EQ(after.misuses, before.misuses);

  const auto lines = buffer.Lines();
  std::vector<std::string> objects;
  for (const auto& line : lines)
    if (IsObjectCall(line)) objects.push_back(line);
  // Each pen is deleted only after its successor is selected, since GDI does not allow deleting a
  // pen that is still selected into a DC. The stock brushes are selected but never created or
  // deleted.
  const std::vector<std::string> expected = {
      "CreatePen 0x0000FF",
      "SelectObject pen 0x0000FF",
      "SelectObject brush BLACK_BRUSH",
      "PatBlt 0 0 300 200 PATCOPY",
      "SelectObject brush NULL_BRUSH",
      "CreatePen 0xA0A0A0",
      "SelectObject pen 0xA0A0A0",
      "DeleteObject pen 0x0000FF",
      "CreatePen 0x00FF00",
      "SelectObject pen 0x00FF00",
      "DeleteObject pen 0xA0A0A0",
      "CreatePen 0x808000",
      "SelectObject pen 0x808000",
      "DeleteObject pen 0x00FF00",
      "CreatePen 0x008080",
      "SelectObject pen 0x008080",
      "DeleteObject pen 0x808000",
      "SelectObject pen 0x123456",
      "SelectObject brush 0x654321",
      "DeleteObject pen 0x008080",
  };
  EXPECT_EQ(objects, expected);

  // The dial (centred on the client area, not the buffer) comes between the
  // null brush and the grey pen, its caption last.
  ASSERT_GT(lines.size(), 6u);
  // The box 20..80 by 10..70 is centred on (50, 40), the middle of the 100 x 80 client area. Index
  // 5 follows the five calls that set up the pen, the brushes and the fill.
  EXPECT_EQ(lines[5], "Ellipse 20 10 80 70");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i + 1] == "CreatePen 0xA0A0A0") {
      // The x of -30 lies 80 left of the client centre at 50, so the caption starts outside a
      // client area this narrow. The list compared above already ensures that the grey pen's line
      // exists.
      EXPECT_EQ(lines[i].rfind("TextOutA -30 60 ", 0), 0u) << lines[i];
    }
  }

  // The buffer holds its own pen and brush again.
  HPEN probe = CreatePen(PS_SOLID, 1, 0x010203);
  // SelectObject returns the object it replaces, which reveals what the frame left selected.
  EXPECT_EQ(SelectObject(buffer.dc(), probe), ownPen);
  EXPECT_EQ(SelectObject(buffer.dc(), GetStockObject(WHITE_BRUSH)), ownBrush);
  // The initial objects go back in first, so that none of the three objects deleted below is still
  // selected.
  SelectObject(buffer.dc(), initialPen);
  SelectObject(buffer.dc(), initialBrush);
  DeleteObject(probe);
  DeleteObject(ownPen);
  DeleteObject(ownBrush);
}

TEST(RenderFrame, FillCoversTheScreenBeyondTheClientArea) {
  TracedBitmap buffer(400, 300);
  HGDIOBJ oldBrush = SelectObject(buffer.dc(), GetStockObject(WHITE_BRUSH));
  // Paints everything white beforehand, so a black pixel afterwards can only come from the frame
  // and not from the bitmap's initial contents.
  PatBlt(buffer.dc(), 0, 0, 400, 300, PATCOPY);
  SelectObject(buffer.dc(), oldBrush);

  // Points that no element of a 100 x 80 client area reaches.
  kelvane::SceneState state = StateFor(buffer, 100, 80, kelvane::kSaverVariant);
  kelvane::RenderFrameAt(state, AtSecond(5));
  for (auto [x, y] : {std::pair{399, 299}, std::pair{0, 299},
                      std::pair{399, 150}, std::pair{250, 250}}) {
    EXPECT_EQ(buffer.Pixel(x, y), 0u) << x << "," << y;
  }
}

TEST(RenderFrame, FramesLeakNothingAtAnySize) {
  // Taken before the buffer exists and compared after its scope has closed, so the buffer's own DC
  // and bitmap must be released as well.
  const auto before = kelvane::gdi::GetObjectCounts();
  {
    TracedBitmap buffer(64, 48);
    // Covers the buffer's exact size, an empty client area, very small ones, and one far larger
    // than the 64 x 48 buffer, where drawing runs past its edges.
    for (auto [w, h] : {std::pair{64, 48}, std::pair{0, 0}, std::pair{5, 3},
                        std::pair{41, 19}, std::pair{800, 600}}) {
      kelvane::SceneState state = StateFor(buffer, w, h, kelvane::kWindowVariant);
      kelvane::RenderFrameAt(state, AtSecond(33));
    }
  }
  const auto after = kelvane::gdi::GetObjectCounts();
  EXPECT_EQ(after.Live(), before.Live());
  EXPECT_EQ(after.misuses, before.misuses);
}

TEST(RenderFrame, TakesTheLocalTime) {
  TracedBitmap buffer(160, 120);
  kelvane::SceneState state = StateFor(buffer, 160, 120, kelvane::kSaverVariant);
  state.lastSecond = -1;  // whatever second it is, this frame resets
  state.tickCount = 9.0;
  std::tm before{}, after{};
  // The clock may move on while the frame is drawn, so the time is taken on both sides and either
  // second is accepted.
  kelvane::SnapshotLocalTime(before);
  kelvane::RenderFrame(state);
  kelvane::SnapshotLocalTime(after);
  EXPECT_TRUE(state.lastSecond == before.tm_sec ||
              state.lastSecond == after.tm_sec)
      << state.lastSecond;
  EXPECT_EQ(state.tickCount, 0.0);
  // The frame's caption shows the local date.
  std::string hex;
  // The trace gives text as hex bytes, and an ASCII digit is 0x30 plus its value, so each digit
  // becomes "3" and itself: 2006 turns into 32303036.
  for (char digit : std::to_string(before.tm_year + 1900)) {
    hex += "3";
    hex += digit;
  }
  bool found = false;
  // Only the start of the caption is compared, so whatever follows the year is left open.
  for (const auto& line : buffer.Lines())
    if (line.rfind("TextOutA 0 90 " + hex, 0) == 0) found = true;
  EXPECT_TRUE(found) << buffer.trace();
}

}  // namespace
