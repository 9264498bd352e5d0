#include <ctime>

#include "scene/state.h"

namespace kelvane {

void SnapshotLocalTime(std::tm& out) {
  std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // A running system's time always converts; should it not, the frame shows
  // an all-zero record rather than reading through a null pointer.
  out = local ? *local : std::tm{};
}

void AdvanceTick(SceneState& state) { state.tickCount += 1.0; }

double ApplySecondChange(SceneState& state, int tmSec) {
  if (tmSec != state.lastSecond) state.tickCount = 0.0;
  state.lastSecond = tmSec;
  return state.tickCount * 0.1;
}

}  // namespace kelvane
