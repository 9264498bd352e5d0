// What the frame benchmarks share: a scene drawn into a back buffer (a
// ScopedOffscreen), and a walk through a minute tick by tick as the programs
// make it.
#pragma once

#include <ctime>

#include "platform/win32.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/variant.h"

namespace kelvane::bench {

// The saver's scene for a client area of clientW x clientH drawn into `dc`,
// whose bitmap is screenW x screenH, the engine sized as after a size message.
inline SceneState MakeScene(HDC dc, HBITMAP bitmap, int clientW, int clientH,
                            int screenW, int screenH) {
  SceneState state;
  state.variant = &kSaverVariant;
  state.screenWidth = screenW;
  state.screenHeight = screenH;
  state.backBuffer = dc;
  state.backBufferBitmap = bitmap;
  SetEngineSize(state, clientW, clientH, state.variant->resizeFactor);
  return state;
}

// 4 March 2006, 10:08:00; the seconds and ticks come from the walk.
inline std::tm BenchTime() {
  std::tm time{};
  time.tm_year = 106;
  time.tm_mon = 2;
  time.tm_mday = 4;
  time.tm_hour = 10;
  time.tm_min = 8;
  return time;
}

// Frame `tick` of the walk: second tick / 10 of the minute, tick % 10 ticks
// into it (the state as the second-change rule leaves it).
inline void StepTo(SceneState& state, std::tm& time, long tick) {
  time.tm_sec = static_cast<int>((tick / 10) % 60);
  state.lastSecond = time.tm_sec;
  state.tickCount = static_cast<double>(tick % 10);
}

}  // namespace kelvane::bench
