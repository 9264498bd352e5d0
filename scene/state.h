// The state a front end keeps between frames, and the time base that
// advances it. Both programs keep one SceneState in static storage; everything
// in which the two programs differ comes from `state.variant`
// (scene/variant.h).
#pragma once

#include <ctime>

#include "platform/win32.h"
#include "scene/variant.h"

namespace kelvane {

struct SceneState {
  // Time base. tickCount: timer ticks counted since the frame that first saw
  // the current tm_sec (whole numbers only: grows by 1.0, reset to 0.0).
  // lastSecond: tm_sec of the previous frame's snapshot. Both 0 at start and
  // never reset by anything but the second-change rule.
  double tickCount = 0.0;
  int lastSecond = 0;
  // Radians; recomputed by every frame right after the dial, read by the
  // clockwork of the same frame.
  double driveAngle = 0.0;

  // The window's client area and the engine's sizes in pixels, kept current
  // by UpdateEngineSize (or SetEngineSize).
  int clientWidth = 0;
  int clientHeight = 0;
  int housingRadius = 0;
  int eccentricity = 0;

  // The back buffer's size and the back buffer: a memory DC with
  // `backBufferBitmap` selected. The size is the primary screen's, read at
  // window creation and again when the display changes, and larger wherever
  // the client area is larger (front_end/front_end.h). Owned by the front end,
  // which creates both at window creation, makes them again for a new screen
  // size or a client area beyond them, and deletes them at destruction (the
  // DC first). Every frame fills and blits all of it.
  int screenWidth = 0;
  int screenHeight = 0;
  HDC backBuffer = nullptr;
  HBITMAP backBufferBitmap = nullptr;

  // Which program's constants the frame uses (kelvane::kWindowVariant or
  // kelvane::kSaverVariant). Must be set before the first frame.
  const kelvane::Variant* variant = nullptr;
};

// --- the time base ----------------------------------------------------------

// Copies the current local time (time, then localtime) into `out`; the C
// library's own static record is not referred to afterwards.
void SnapshotLocalTime(std::tm& out);

// The tick advance of a timer message: tickCount += 1.0. Called before the
// frame that belongs to the tick.
void AdvanceTick(SceneState& state);

// The second-change rule for a frame whose snapshot has `tmSec`: a tm_sec that
// differs from lastSecond resets tickCount to 0.0; lastSecond becomes tmSec.
// Returns the dial's fraction, tickCount * 0.1 (never clamped).
double ApplySecondChange(SceneState& state, int tmSec);

}  // namespace kelvane
