// Offscreen drawing surfaces: a memory DC with a bitmap of its own selected,
// made and released together. The programs' back buffer is one; so are the
// surfaces the snapshot tool, the soak, the benchmarks and the tests draw
// frames into.
#pragma once

#include "platform/win32.h"
#include "scene/state.h"

namespace kelvane {

struct Offscreen {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
};

// A memory DC compatible with `like` holding a width x height bitmap made
// compatible with `like` (not with the memory DC, whose first bitmap is
// monochrome; null `like`: the screen, in 32-bit colour, needing no
// display), the bitmap selected and the surface filled with the DC's initial
// brush, white. When either cannot be made, whatever was made is deleted
// again and both handles are null.
Offscreen CreateOffscreen(HDC like, int width, int height);

// DeleteDC on the DC, then DeleteObject on its bitmap (either may be null);
// both handles are null afterwards.
void DeleteOffscreen(Offscreen& offscreen);

// An Offscreen owned by a scope, for the tools, benchmarks and tests.
class ScopedOffscreen {
 public:
  ScopedOffscreen(HDC like, int width, int height)
      : offscreen_(CreateOffscreen(like, width, height)) {}
  ~ScopedOffscreen() { DeleteOffscreen(offscreen_); }
  ScopedOffscreen(const ScopedOffscreen&) = delete;
  ScopedOffscreen& operator=(const ScopedOffscreen&) = delete;

  HDC dc() const { return offscreen_.dc; }
  HBITMAP bitmap() const { return offscreen_.bitmap; }

 private:
  Offscreen offscreen_;
};

// The scene's back buffer: an Offscreen of screenWidth x screenHeight like
// `windowDC` (null: the screen), kept in state.backBuffer and
// state.backBufferBitmap (both null when it cannot be made). screenWidth and
// screenHeight must be set first.
void CreateBackBuffer(SceneState& state, HDC windowDC);

// DeleteOffscreen on the back buffer: the DC, then its bitmap.
void DestroyBackBuffer(SceneState& state);

}  // namespace kelvane
