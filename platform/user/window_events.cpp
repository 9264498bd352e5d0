#include "platform/user/window_events.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/program_name.h"
#include "platform/user/input.h"
#include "platform/user/layer_state.h"
#include "platform/user/window_life.h"
#include "platform/user/window_sizes.h"
#include "platform/user/window_tree.h"
#include "platform/win32_extras.h"

namespace kelvane::user {

namespace {

using Type = backend::Event::Type;

void OnIconified(WindowRecord* w, bool iconic) {
  if (iconic == w->iconified) return;
  w->iconified = iconic;
  HWND hwnd = w->hwnd;
  SendSizeIfChanged(w, false);
  // Restored: everything is painted again.
  if (!iconic)
    if (WindowRecord* again = FindWindow(hwnd)) Invalidate(again, nullptr, true);
}

// A window in another program's window fills it from where it was put.
void FollowHost(HWND host, int width, int height) {
  for (WindowRecord* c : AllWindows()) {
    if (!c->child || !c->foreignParent || c->parent != host || c->destroying) continue;
    int w = std::max(0, width - c->x);
    int h = std::max(0, height - c->y);
    if (w == c->width && h == c->height) continue;
    WindowSystem().Configure(NativeOf(c->hwnd), c->x, c->y, w, h);
    ApplyNewSize(c, w, h);
  }
}

void OnDisplayChanged() {
  backend::DisplayInfo display = WindowSystem().ReadDisplay();
  backend::Monitor primary;
  if (!display.monitors.empty()) primary = display.monitors.front();
  // The windows of this moment: a window procedure may make or destroy others.
  std::vector<HWND> topLevel;
  for (WindowRecord* w : AllWindows())
    if (!w->child && !w->destroying) topLevel.push_back(w->hwnd);
  for (HWND hwnd : topLevel)
    Send(hwnd, WM_DISPLAYCHANGE, static_cast<WPARAM>(display.depth),
         MAKELPARAM(primary.width, primary.height));
}

// The keyboard and pointer a cover held went to another client: the program
// is no longer the active one, whether or not it had been told it was.
void OnGrabLost() {
  LayerState& layer = GetLayer();
  layer.focusLeaving = nullptr;
  if (layer.activeWindow) return SetActiveWindow(nullptr);
  std::vector<HWND> topLevel;
  for (WindowRecord* w : AllWindows())
    if (!w->child && !w->destroying) topLevel.push_back(w->hwnd);
  for (HWND hwnd : topLevel) Send(hwnd, WM_ACTIVATEAPP, FALSE, 0);
}

// The window system failed for good: nothing more can be shown or read, so
// the program ends, with the reason as one line.
[[noreturn]] void EndWithConnectionLost(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", kelvane::ProgramName(), why.c_str());
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

void SettleFocus() {
  LayerState& layer = GetLayer();
  HWND leaving = layer.focusLeaving;
  layer.focusLeaving = nullptr;
  if (leaving && layer.activeWindow == leaving) SetActiveWindow(nullptr);
}

void DeliverEvent(const backend::Event& e) {
  if (e.type == Type::kConnectionLost) EndWithConnectionLost(e.text);
  if (e.type == Type::kDisplayChanged) return OnDisplayChanged();
  if (e.type == Type::kHostResized) return FollowHost(HwndOfNative(e.window), e.width, e.height);
  WindowRecord* w = FindWindow(HwndOfNative(e.window));
  if (!w) return;
  switch (e.type) {
    case Type::kExposed: {
      RECT r{e.x, e.y, e.x + e.width, e.y + e.height};
      Invalidate(w, &r, true);
      // Painting starts with the first exposure after mapping: before it
      // the window system shows nothing of the window yet.
      w->exposed = true;
      break;
    }
    case Type::kConfigured: ApplyNewSize(w, e.width, e.height); break;
    case Type::kMoved:
      w->x = e.x;
      w->y = e.y;
      break;
    case Type::kMapped:
    case Type::kUnmapped:
      w->mapped = e.type == Type::kMapped;
      w->exposed = false;
      break;
    case Type::kIconified:
    case Type::kRestored: OnIconified(w, e.type == Type::kIconified); break;
    // Uncovered again: the exposure that follows brings the paint at once.
    case Type::kCoveredWhole: w->obscured = true; break;
    case Type::kUncovered: w->obscured = false; break;
    case Type::kDestroyed: DestroyWindowTree(w); break;
    // Where the window system tells the focus by events: the window's
    // top-level window is the active one, or none.
    case Type::kFocusIn:
      GetLayer().focusLeaving = nullptr;
      SetActiveWindow(TopLevelOf(w)->hwnd);
      break;
    case Type::kFocusOut:
      if (GetLayer().activeWindow == TopLevelOf(w)->hwnd)
        GetLayer().focusLeaving = TopLevelOf(w)->hwnd;
      break;
    case Type::kGrabLost: OnGrabLost(); break;
    case Type::kKeyDown:
    case Type::kKeyUp:
    case Type::kButtonDown:
    case Type::kButtonUp:
    case Type::kMotion:
    case Type::kEnter:
    case Type::kLeave: DeliverInput(e, w); break;
    case Type::kCloseRequested:
      // The close box: WM_CLOSE, unless a modal box is open over it.
      if (InputAllowed(w)) PostMessageA(w->hwnd, WM_CLOSE, 0, 0);
      break;
    default: break;
  }
}

void SetActiveWindow(HWND hwnd) {
  LayerState& layer = GetLayer();
  HWND old = layer.activeWindow;
  if (old == hwnd) return;
  layer.activeWindow = hwnd;
  if (old && FindWindow(old)) Send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  if ((old == nullptr) != (hwnd == nullptr)) {
    WPARAM active = hwnd ? TRUE : FALSE;
    for (WindowRecord* w : AllWindows())
      if (!w->child && !w->destroying) Send(w->hwnd, WM_ACTIVATEAPP, active, 0);
  }
  if (hwnd && FindWindow(hwnd)) Send(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

void DropTicksOutOfSight() {
  LayerState& layer = GetLayer();
  int asleep = -1;  // asked once per pass, only when a tick needs the answer
  for (WindowRecord* w : AllWindows()) {
    bool inHost = w->child && w->foreignParent;
    if (!w->mapped || w->destroying || !layer.queue.HasPendingTick(w->hwnd)) continue;
    bool unseen = false;
    if (inHost) unseen = w->obscured || WindowSystem().HostHidden(NativeOf(w->hwnd));
    // A top-level window the window system would show no frame of.
    if (!unseen && !w->child) unseen = !WindowSystem().FrameWanted(NativeOf(w->hwnd));
    if (!unseen && w->ticksNeedDisplayOn) {
      if (asleep < 0) asleep = WindowSystem().DisplayAsleep() ? 1 : 0;
      unseen = asleep == 1;
    }
    if (unseen) layer.queue.DropPendingTicks(w->hwnd);
  }
}

void DropTicksWhileDisplayAsleep(HWND hwnd) {
  if (WindowRecord* w = FindWindow(hwnd)) w->ticksNeedDisplayOn = true;
}

}  // namespace kelvane::user
