/*
 * Carries a window through showing, moving and destruction, sending the Win32 messages and telling
 * the window system in step. Each message runs a window procedure that may destroy the window, so
 * the HWND is kept and the record looked up again before further use. Destruction takes two
 * passes: WM_DESTROY goes down from the parent, then FinishTree works up from the children,
 * letting go of DCs, native windows and records.
 */
#include "platform/user/window_life.h"

#include <algorithm>

#include "platform/user/layer_state.h"
#include "platform/user/window_sizes.h"
#include "platform/user/window_tree.h"

namespace kelvane::user {

namespace {

void SendDestroyTree(HWND hwnd) {
  Send(hwnd, WM_DESTROY, 0, 0);
  for (WindowRecord* c : AllWindows())
    if (c->child && !c->foreignParent && c->parent == hwnd && !c->destroying) {
      // Marked before its procedure runs, so a DestroyWindow the child calls on itself returns at
      // once instead of starting a second destruction.
      c->destroying = true;
      SendDestroyTree(c->hwnd);
    }
}

// WM_NCDESTROY, children first; then the record is let go (freed once no
// window procedure runs) and the native window with it.
void FinishTree(HWND hwnd) {
  LayerState& layer = GetLayer();
  for (WindowRecord* c : AllWindows())
    if (c->child && !c->foreignParent && c->parent == hwnd) FinishTree(c->hwnd);
  WindowRecord* w = FindWindow(hwnd);
  if (!w) return;
  Send(hwnd, WM_NCDESTROY, 0, 0);
  w = FindWindow(hwnd);
  if (!w) return;
  layer.queue.ForgetWindow(hwnd);
  if (layer.activeWindow == hwnd) layer.activeWindow = nullptr;
  if (layer.pointerWindow == hwnd) layer.pointerWindow = nullptr;
  if (w->ownDC) {
    DeleteDC(w->ownDC);
    w->ownDC = nullptr;
  }
  // The surfaces may outlive the native window, the record's own one in the graveyard, so they are
  // detached before it is destroyed.
  if (w->ownSurface) w->ownSurface->Detach();
  for (auto& [dc, surface] : layer.dcs)
    if (surface->hwnd() == hwnd) surface->Detach();
  WindowSystem().Destroy(NativeOf(hwnd));
  auto it = layer.windows.find(hwnd);
  // Moved rather than freed, as callers further up the stack may still hold the pointer. Once
  // erased from the map, FindWindow no longer finds it.
  layer.graveyard.push_back(std::move(it->second));
  layer.windows.erase(it);
  layer.creationOrder.erase(
      std::remove(layer.creationOrder.begin(), layer.creationOrder.end(), hwnd),
      layer.creationOrder.end());
}

// The first showing: WM_SHOWWINDOW, the first WM_SIZE (before any paint),
// all of it to paint, then the window system shows it.
void ShowFirst(HWND hwnd, bool iconic) {
  Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
  WindowRecord* w = FindWindow(hwnd);
  if (!w) return;
  w->visible = true;
  w->style |= WS_VISIBLE;
  // Also reached when a hidden window is shown again; sizeSent is then already true and no WM_SIZE
  // is forced.
  if (!w->sizeSent) SendSizeIfChanged(w, true);
  if (!(w = FindWindow(hwnd))) return;
  Invalidate(w, nullptr, true);
  WindowSystem().Map(NativeOf(hwnd), iconic);
}

}  // namespace

void DestroyWindowTree(WindowRecord* w) {
  if (w->destroying) return;
  HWND hwnd = w->hwnd;
  w->destroying = true;
  // Owned windows (message boxes, owned popups) go first.
  for (WindowRecord* o : AllWindows())
    if (!o->child && o->parent == hwnd && !o->destroying) DestroyWindowTree(o);
  SendDestroyTree(hwnd);
  FinishTree(hwnd);
}

}  // namespace kelvane::user

using namespace kelvane::user;

BOOL WINAPI DestroyWindow(HWND hWnd) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return FALSE;
  DestroyWindowTree(w);
  return TRUE;
}

// Returns whether the window was visible before the call, not whether the call worked: hiding a
// shown window gives TRUE.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return FALSE;
  BOOL wasVisible = w->visible ? TRUE : FALSE;
  switch (nCmdShow) {
    case SW_HIDE:
      if (!w->visible) break;
      Send(hWnd, WM_SHOWWINDOW, FALSE, 0);
      if (!(w = FindWindow(hWnd))) break;
      w->visible = false;
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      // Only the request: mapped changes when DeliverEvent gets the unmapping.
      WindowSystem().Unmap(NativeOf(hWnd));
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      // A child is shown, as children have no minimized state.
      if (!w->visible)
        ShowFirst(hWnd, !w->child);
      else if (!w->child)
        WindowSystem().Map(NativeOf(hWnd), true);
      break;
    default:
      if (!w->visible)
        ShowFirst(hWnd, false);
      else if (w->iconified && nCmdShow == SW_RESTORE)
        WindowSystem().Map(NativeOf(hWnd), false);
      break;
  }
  return wasVisible;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return FALSE;
  nWidth = std::max(0, nWidth);
  nHeight = std::max(0, nHeight);
  WindowSystem().Configure(NativeOf(hWnd), X, Y, nWidth, nHeight);
  w->x = X;
  w->y = Y;
  // The size is stored here, so a later kConfigured event with the same size sends no second
  // WM_SIZE.
  ApplyNewSize(w, nWidth, nHeight);
  if (bRepaint)
    if (WindowRecord* again = FindWindow(hWnd)) Invalidate(again, nullptr, true);
  return TRUE;
}
