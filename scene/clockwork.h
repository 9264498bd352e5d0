// The clockwork: its layout of twelve gears, the engine housing and the
// rotor around the client area's centre, and the engine-size rule.
#pragma once

#include "platform/win32.h"
#include "scene/state.h"

namespace kelvane {

// Draws the twelve gears, the housing and the rotor around the centre of the
// client area (clientWidth / 2, clientHeight / 2) for state.driveAngle, with
// the angle column of state.variant. On entry the frame's red pen is
// selected; it selects its own pens grey, green, teal and olive in turn,
// deleting each replaced pen (the red one included) right after, and returns
// with the olive pen still selected: the caller deselects and deletes it.
// Changes nothing in `state`.
void DrawClockwork(HDC hdc, const SceneState& state);

// The engine-size rule on a plain client size, in integer arithmetic
// truncating toward zero: half = min(width, height) / 2;
// *housingRadius = half * factor / 9; *eccentricity = *housingRadius / 7.
// The factors come from the variant: its creationFactor at window creation
// (7), its resizeFactor on every size change (3).
void ComputeEngineSize(int width, int height, int factor, int* housingRadius,
                       int* eccentricity);

// Stores the client size and the engine sizes of ComputeEngineSize in state.
void SetEngineSize(SceneState& state, int width, int height, int factor);

}  // namespace kelvane
