// Invalidating, validating and painting our windows, and their DCs.
#include "platform/gdi/window_surface.h"
#include "platform/user/layer_state.h"
#include "platform/user/window_sizes.h"
#include "platform/user/window_tree.h"

namespace kelvane::user {

namespace {

HDC NewWindowDC(HWND hwnd) {
  auto surface = std::make_unique<LayerSurface>(WindowSystem(), hwnd);
  HDC dc = kelvane::gdi::CreateWindowDC(surface.get());
  if (!dc) return nullptr;
  GetLayer().dcs.emplace(dc, std::move(surface));
  return dc;
}

LayerSurface* SurfaceOf(WindowRecord* w, HDC dc) {
  if (w->ownDC == dc) return w->ownSurface.get();
  auto it = GetLayer().dcs.find(dc);
  return it == GetLayer().dcs.end() ? nullptr : it->second.get();
}

bool ReleaseNonOwnDC(HDC dc) {
  auto it = GetLayer().dcs.find(dc);
  if (it == GetLayer().dcs.end()) return false;
  auto surface = std::move(it->second);
  GetLayer().dcs.erase(it);
  DeleteDC(dc);  // the DC goes before the surface it draws into
  return true;
}

}  // namespace

}  // namespace kelvane::user

using namespace kelvane::user;

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  if (!hWnd) {
    // Every window of ours.
    for (WindowRecord* w : AllWindows()) Invalidate(w, nullptr, true);
    return TRUE;
  }
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return FALSE;
  Invalidate(w, lpRect, bErase != FALSE);
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return FALSE;
  w->update.Validate(lpRect);
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return FALSE;
  // Only a window on the screen is painted; otherwise its update region waits
  // for it to be mapped.
  if (w->update.invalid && CanPaint(w)) Send(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w || !lpPaint) return nullptr;
  HDC dc = w->ownDC ? w->ownDC : NewWindowDC(hWnd);
  if (!dc) return nullptr;
  *lpPaint = PAINTSTRUCT{};
  lpPaint->hdc = dc;
  RECT paint = w->update.PaintRect(ClientRect(w));
  lpPaint->rcPaint = paint;
  bool erase = w->update.erase;
  // Validated before the erase, so what WM_ERASEBKGND invalidates stays.
  w->update.Clear();
  w->painting = true;
  if (LayerSurface* surface = SurfaceOf(w, dc)) surface->SetClip(&paint);
  if (erase) {
    LRESULT erased = Send(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    lpPaint->fErase = erased ? FALSE : TRUE;
  }
  return dc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (!lpPaint) return FALSE;
  WindowRecord* w = FindWindow(hWnd);
  if (w) {
    w->painting = false;
    if (LayerSurface* surface = SurfaceOf(w, lpPaint->hdc)) surface->SetClip(nullptr);
    if (lpPaint->hdc == w->ownDC) return TRUE;
  }
  ReleaseNonOwnDC(lpPaint->hdc);
  return TRUE;
}

HDC WINAPI GetDC(HWND hWnd) {
  if (!hWnd) return NewWindowDC(nullptr);  // the screen
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return nullptr;
  if (w->ownDC) return w->ownDC;
  return NewWindowDC(hWnd);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  if (WindowRecord* w = FindWindow(hWnd))
    if (w->ownDC && w->ownDC == hDC) return 1;  // the class's own DC stays
  return ReleaseNonOwnDC(hDC) ? 1 : 0;
}
