/*
 * Draws for one window, or for the whole screen when the HWND is null. Calls go to the surface the
 * backend made, if there is one, and otherwise to the backend's own bitmap and present calls with
 * the window's native number. The clip is only kept here and handed out by GetClip; no drawing
 * method applies it. After Detach the size reads 0 by 0, and drawing and allocation do nothing.
 */
#include "platform/user/layer_surface.h"

#include <algorithm>
#include <cstdint>

#include "platform/user/backend.h"
#include "platform/user/layer_state.h"
#include "platform/user/window_record.h"

namespace kelvane::user {

LayerSurface::LayerSurface(backend::Backend& backend, HWND hwnd)
    : backend_(&backend), hwnd_(hwnd), own_(backend.CreateSurface(NativeOf(hwnd))) {}

void LayerSurface::Detach() {
  if (!attached_) return;
  // Must come before the two resets below, because WindowId reads both own_ and attached_.
  if (std::uint64_t id = hwnd_ ? WindowId() : 0) gdi::ForgetShownPixels(id);
  attached_ = false;
  own_.reset();
}

void LayerSurface::GetSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (!attached_) return;
  if (own_) return own_->GetSize(width, height);
  if (!hwnd_) {
    backend::DisplayInfo display = backend_->ReadDisplay();
    *width = display.screenWidth;
    *height = display.screenHeight;
  } else if (WindowRecord* w = FindWindow(hwnd_)) {
    RECT r = ClientRect(w);
    *width = r.right;
    *height = r.bottom;
  }
}

void LayerSurface::SetClip(const RECT* rect) {
  clipped_ = rect != nullptr;
  if (rect) clip_ = *rect;
}

// An inverted clip becomes an empty one: left 10 and right 4 give width 0, not -6. With no clip
// set, *clip is left untouched.
bool LayerSurface::GetClip(gdi::Rect* clip) {
  if (!clipped_) return false;
  *clip = gdi::Rect{static_cast<int>(clip_.left), static_cast<int>(clip_.top),
                    static_cast<int>(std::max<LONG>(0, clip_.right - clip_.left)),
                    static_cast<int>(std::max<LONG>(0, clip_.bottom - clip_.top))};
  return true;
}

std::uint64_t LayerSurface::WindowId() {
  if (own_) return own_->WindowId();
  return attached_ ? NativeOf(hwnd_) : 0;
}

std::unique_ptr<gdi::BitmapMemory> LayerSurface::AllocateBitmap(int width, int height) {
  if (!attached_) return nullptr;
  if (own_) return own_->AllocateBitmap(width, height);
  return backend_->AllocateBitmap(width, height);
}

bool LayerSurface::Present(const gdi::BitmapPixels& source, const std::vector<gdi::Rect>& rects,
                           int dstX, int dstY) {
  if (!attached_) return false;
  if (own_) return own_->Present(source, rects, dstX, dstY);
  if (!hwnd_) return false;
  std::vector<backend::Rect> changed;
  changed.reserve(rects.size());
  for (const gdi::Rect& r : rects) changed.push_back({r.x, r.y, r.width, r.height});
  return backend_->Present(NativeOf(hwnd_),
                           {source.pixels, source.width, source.height, source.stride}, changed,
                           dstX, dstY);
}

void LayerSurface::FillRect(const gdi::Rect& rect, std::uint32_t pixel) {
  if (!attached_) return;
  if (own_) return own_->FillRect(rect, pixel);
  // Sizes of zero or less stop here, since a negative width cast to size_t would ask for a huge
  // buffer.
  if (!hwnd_ || rect.width <= 0 || rect.height <= 0) return;
  // Without a surface of the backend's: a bitmap of the colour, presented.
  std::vector<std::uint32_t> fill(static_cast<std::size_t>(rect.width) * rect.height, pixel);
  // Rows are packed, so the stride equals the width: a 3 by 2 rect at (10, 20) sends six pixels,
  // placed at (10, 20).
  backend_->Present(NativeOf(hwnd_), {fill.data(), rect.width, rect.height, rect.width},
                    {{0, 0, rect.width, rect.height}}, rect.x, rect.y);
}

}  // namespace kelvane::user
