// What a window DC draws into, as the layer hands it to the drawing layer:
// the backend's own surface for the window where it has one (X11: puts on
// the X window), else the backend's AllocateBitmap and Present; with the
// clip of BeginPaint on top, and nothing drawn once the window is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/window_surface.h"
#include "platform/win32.h"

namespace kelvane::user {

namespace backend {
class Backend;
}

class LayerSurface final : public gdi::WindowSurface {
 public:
  // A surface on our window `hwnd`, or on the whole screen when it is NULL.
  LayerSurface(backend::Backend& backend, HWND hwnd);

  void GetSize(int* width, int* height) override;
  bool GetClip(gdi::Rect* clip) override;
  std::uint64_t WindowId() override;
  std::unique_ptr<gdi::BitmapMemory> AllocateBitmap(int width, int height) override;
  bool Present(const gdi::BitmapPixels& source, const std::vector<gdi::Rect>& rects, int dstX,
               int dstY) override;
  void FillRect(const gdi::Rect& rect, std::uint32_t pixel) override;

  // Limits drawing to `rect` (client coordinates), or lifts the limit (NULL).
  void SetClip(const RECT* rect);
  // The window is gone: the surface draws nothing from now on, and what the
  // window showed is forgotten.
  void Detach();
  HWND hwnd() const { return hwnd_; }

 private:
  backend::Backend* backend_;
  HWND hwnd_;
  bool attached_ = true;
  std::unique_ptr<gdi::WindowSurface> own_;  // the backend's, or null
  bool clipped_ = false;
  RECT clip_{};
};

}  // namespace kelvane::user
