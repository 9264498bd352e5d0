// Our windows: making them with their roles, their sizes and scales, showing
// and hiding them, and the frames the compositor asks for.
#include <algorithm>

#include "platform/user/wayland/wayland_backend.h"
#include "platform/user/wayland/wayland_state.h"

namespace kelvane::user::wayland {

namespace {

void Report(Window& w, Event::Type type) {
  Event e;
  e.type = type;
  e.window = w.id;
  Queue(*w.state, e);
}

void OnSurfaceEnter(void* data, wl_surface*, wl_output* output) {
  Window& w = *static_cast<Window*>(data);
  if (Output* o = OutputOf(*w.state, output)) w.outputsEntered.insert(o->globalName);
  UpdateScale(w);
}

void OnSurfaceLeave(void* data, wl_surface*, wl_output* output) {
  Window& w = *static_cast<Window*>(data);
  if (Output* o = OutputOf(*w.state, output)) w.outputsEntered.erase(o->globalName);
  UpdateScale(w);
}

const wl_surface_listener kSurfaceListener = {OnSurfaceEnter, OnSurfaceLeave};

// The monitor a cover's rectangle names: the one with that rectangle, else
// the one holding its centre, else the first.
Output* MonitorOfRect(State& s, int x, int y, int width, int height) {
  Output* holding = nullptr;
  Output* first = nullptr;
  for (auto& o : s.outputs) {
    if (!o->ready) continue;
    Rect r = DeviceRect(*o);
    if (r.x == x && r.y == y && r.width == width && r.height == height) return o.get();
    int cx = x + width / 2, cy = y + height / 2;
    if (!holding && cx >= r.x && cx < r.x + r.width && cy >= r.y && cy < r.y + r.height)
      holding = o.get();
    if (!first) first = o.get();
  }
  return holding ? holding : first;
}

// Whether the rectangle is a monitor's, or its centre on one.
bool NamesMonitor(State& s, int x, int y, int width, int height) {
  for (auto& o : s.outputs) {
    if (!o->ready) continue;
    Rect r = DeviceRect(*o);
    int cx = x + width / 2, cy = y + height / 2;
    if (cx >= r.x && cx < r.x + r.width && cy >= r.y && cy < r.y + r.height) return true;
  }
  return false;
}

// Gives a cover its role on `monitor`: a layer surface where the compositor
// has the layer shell, else a fullscreen toplevel.
bool AssignCover(State& s, Window& w, Output& monitor) {
  w.outputName = monitor.globalName;
  w.scale = monitor.scale;
  return s.layerShell ? AssignLayer(s, w, monitor)
                      : AssignToplevel(s, w, w.title, w.appId, &monitor);
}

// Gives a top-level window, a dialog or a cover (on `monitor`) its role.
bool AssignRole(State& s, Window& w, Output* monitor) {
  switch (w.kind) {
    case Kind::kTopLevel:
    case Kind::kDialog:
      if (!s.decorationManager && AssignDecoratedToplevel(s, w, w.title, w.appId)) return true;
      return AssignToplevel(s, w, w.title, w.appId, nullptr);
    case Kind::kCover:
      return monitor && AssignCover(s, w, *monitor);
    default:
      return true;
  }
}

// The window's surface goes, with its role and buffers, and a new bare one
// takes its place under the same id.
void RemakeSurface(State& s, Window& w) {
  ForgetWindowInput(s, w.id);
  ForgetFrame(w);
  DropBuffers(w);
  DestroyRole(w);
  wl_surface_destroy(w.surface);
  w.surface = wl_compositor_create_surface(s.compositor);
  wl_surface_add_listener(w.surface, &kSurfaceListener, &w);
  w.outputsEntered.clear();
  w.configured = w.attached = w.frameWanted = w.closed = false;
  w.configuredWidth = w.configuredHeight = 0;
  w.appliedScale = 1;
  w.shownWidth = w.shownHeight = 0;
}

// A cover's surface stays on its monitor for good (a layer surface's monitor
// is fixed when it is made, a fullscreen toplevel's is the compositor's to
// keep): moving a cover is a new surface with its role on the other monitor,
// under the same id. It is exposed whole once the compositor has sized it.
void MoveCover(State& s, Window& w, Output& to) {
  RemakeSurface(s, w);
  w.exposeWhenConfigured = true;
  AssignCover(s, w, to);
}

bool HasChildren(State& s, const Window& w) {
  for (auto& [id, child] : s.windows)
    if (child->parent == &w) return true;
  return false;
}

int MainScale(State& s) {
  backend::DisplayInfo info = ReadDisplayInfo(s);
  return info.monitors.empty() ? 1 : info.monitors.front().scale;
}

}  // namespace

void UpdateScale(Window& w) {
  State& s = *w.state;
  int scale = w.scale;
  if (w.kind == Kind::kCover) {
    if (Output* o = FindOutput(s, w.outputName)) scale = o->scale;
  } else if (w.role == Role::kSubsurface && w.parent) {
    scale = w.parent->scale;
  } else if (!w.outputsEntered.empty()) {
    scale = 1;
    for (std::uint32_t name : w.outputsEntered)
      if (Output* o = FindOutput(s, name)) scale = std::max(scale, o->scale);
  }
  if (scale == w.scale) return;
  w.scale = scale;
  UpdateSize(w);
  for (auto& [id, child] : s.windows)
    if (child->parent == &w && child->role == Role::kSubsurface) UpdateScale(*child);
}

void UpdateSize(Window& w) {
  if (!w.configured || w.closed) return;
  int scale = w.scale;
  int width = w.configuredWidth ? w.configuredWidth : (w.wantedWidth + scale - 1) / scale;
  int height = w.configuredHeight ? w.configuredHeight : (w.wantedHeight + scale - 1) / scale;
  w.width = std::max(width, 1) * scale;
  w.height = std::max(height, 1) * scale;
  if (w.width != w.reportedWidth || w.height != w.reportedHeight) {
    w.reportedWidth = w.width;
    w.reportedHeight = w.height;
    Event e;
    e.type = Event::Type::kConfigured;
    e.window = w.id;
    e.width = w.width;
    e.height = w.height;
    Queue(*w.state, e);
  }
  if (!w.mapRequested) return;
  if (!w.mapReported) {
    w.mapReported = true;
    Report(w, Event::Type::kMapped);
    // Shown: the whole of it is to be drawn, as a window system exposes a
    // window it maps.
    w.exposeWhenConfigured = true;
  }
  if (w.exposeWhenConfigured) {
    w.exposeWhenConfigured = false;
    Event e;
    e.type = Event::Type::kExposed;
    e.window = w.id;
    e.width = w.width;
    e.height = w.height;
    Queue(*w.state, e);
  }
  // A new size wants a new frame, unless one is asked for already.
  if (!w.frameCallback && !w.frameWanted) {
    w.frameWanted = true;
    Report(w, Event::Type::kFrameWanted);
  }
}

backend::DisplayInfo WaylandBackend::ReadDisplay() {
  if (!CheckDisplay(*state_)) return {};
  return ReadDisplayInfo(*state_);
}

NativeWindow WaylandBackend::Create(const WindowRequest& want) {
  State& s = *state_;
  if (!CheckDisplay(s)) return 0;
  Window* parent = want.parent ? FindWindow(s, want.parent) : nullptr;
  if (want.kind == Kind::kForeignChild) return 0;
  if (want.kind == Kind::kChild && (!parent || !s.subcompositor)) return 0;
  Output* monitor = nullptr;
  if (want.kind == Kind::kCover) {
    monitor = MonitorOfRect(s, want.x, want.y, want.width, want.height);
    // A cover of no monitor's area (a part of the layout between monitors
    // of unequal sizes) would be a second surface on another monitor: there
    // is nothing outside the monitors to cover here.
    if (!monitor || !NamesMonitor(s, want.x, want.y, want.width, want.height)) return 0;
  }

  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.state = &s;
  w.id = s.nextWindow++;
  w.kind = want.kind;
  w.parent = parent;
  w.wantedWidth = std::max(want.width, 1);
  w.wantedHeight = std::max(want.height, 1);
  w.title = want.title;
  w.appId = want.appId.empty() ? want.className : want.appId;
  w.surface = wl_compositor_create_surface(s.compositor);
  wl_surface_add_listener(w.surface, &kSurfaceListener, &w);
  s.windows[w.id] = std::move(owned);

  bool ok = true;
  switch (want.kind) {
    case Kind::kTopLevel:
    case Kind::kDialog:
      w.scale = parent ? parent->scale : MainScale(s);
      if (want.kind == Kind::kDialog) {
        // Fixed: the limits are the size.
        w.minWidth = w.maxWidth = (w.wantedWidth + w.scale - 1) / w.scale;
        w.minHeight = w.maxHeight = (w.wantedHeight + w.scale - 1) / w.scale;
      }
      ok = AssignRole(s, w, nullptr);
      break;
    case Kind::kCover:
      ok = AssignRole(s, w, monitor);
      break;
    case Kind::kChild:
      w.role = Role::kSubsurface;
      w.scale = parent->scale;
      w.subsurface = wl_subcompositor_get_subsurface(s.subcompositor, w.surface, parent->surface);
      w.childX = want.x;
      w.childY = want.y;
      wl_subsurface_set_position(w.subsurface, want.x / w.scale, want.y / w.scale);
      wl_subsurface_set_desync(w.subsurface);
      OnConfigure(w, 0, 0);  // a subsurface's size is ours
      break;
    case Kind::kForeignChild:
      break;
  }
  if (!ok || !CheckDisplay(s)) {
    Destroy(w.id);
    return 0;
  }
  return w.id;
}

void WaylandBackend::Configure(NativeWindow window, int x, int y, int width, int height) {
  State& s = *state_;
  Window* w = FindWindow(s, window);
  if (!w || !CheckDisplay(s)) return;
  if (w->kind == Kind::kCover) {
    Output* to = MonitorOfRect(s, x, y, width, height);
    if (to && to->globalName != w->outputName) MoveCover(s, *w, *to);
    return;
  }
  w->wantedWidth = std::max(width, 1);
  w->wantedHeight = std::max(height, 1);
  if (w->role == Role::kSubsurface) {
    w->childX = x;
    w->childY = y;
    wl_subsurface_set_position(w->subsurface, x / w->scale, y / w->scale);
    if (w->parent && w->parent->attached) wl_surface_commit(w->parent->surface);
  } else if (w->kind == Kind::kDialog) {
    w->minWidth = w->maxWidth = (w->wantedWidth + w->scale - 1) / w->scale;
    w->minHeight = w->maxHeight = (w->wantedHeight + w->scale - 1) / w->scale;
    ApplySizeLimits(*w);
    wl_surface_commit(w->surface);
  }
  // The compositor's configured size wins; where it leaves the size to us,
  // the new one holds from now.
  UpdateSize(*w);
}

void WaylandBackend::Map(NativeWindow window, bool iconic) {
  Window* w = FindWindow(*state_, window);
  if (!w || !CheckDisplay(*state_)) return;
  if (w->roleless) {
    // Hidden by Unmap: a new role (a cover on its monitor, or the first one
    // if that went).
    Output* monitor = FindOutput(*state_, w->outputName);
    if (!monitor && w->kind == Kind::kCover) monitor = MonitorOfRect(*state_, 0, 0, 0, 0);
    w->roleless = false;
    AssignRole(*state_, *w, monitor);
  }
  if (w->mapRequested) {
    // Shown already: an iconic Map minimises it (at its first frame if it
    // has shown none). Wayland lets no client restore a minimised window:
    // a Map that is not iconic leaves that to the user.
    if (!iconic) return;
    if (w->attached)
      Minimize(*w);
    else
      w->iconicRequested = true;
    return;
  }
  w->mapRequested = true;
  w->iconicRequested = iconic;
  UpdateSize(*w);
}

void WaylandBackend::Unmap(NativeWindow window) {
  State& s = *state_;
  Window* w = FindWindow(s, window);
  if (!w || !CheckDisplay(s) || !w->mapRequested) return;
  w->mapRequested = false;
  w->mapReported = false;
  w->frameWanted = false;
  // A hidden surface's frame may never come: shown again, it asks anew.
  ForgetFrame(*w);
  if (w->role != Role::kSubsurface && !HasChildren(s, *w)) {
    // A shell surface is made anew to be shown again: the protocol has an
    // unmapped one configured again after a bufferless commit, but not
    // every compositor does that (sway 1.7 sends nothing), while every one
    // configures a new one.
    RemakeSurface(s, *w);
    w->roleless = true;
  } else if (w->attached) {
    // A null buffer unmaps the surface; a shell surface is then as new and
    // is configured again after a bufferless commit.
    wl_surface_attach(w->surface, nullptr, 0, 0);
    wl_surface_commit(w->surface);
    w->attached = false;
    if (w->role != Role::kSubsurface && w->role != Role::kDecoratedToplevel && !w->closed) {
      w->configured = false;
      wl_surface_commit(w->surface);
    }
  }
  DropBuffers(*w);
  Report(*w, Event::Type::kUnmapped);
}

void WaylandBackend::Destroy(NativeWindow window) {
  State& s = *state_;
  Window* w = FindWindow(s, window);
  if (!w) return;
  // Children first, as their parent's surface goes with it.
  std::vector<NativeWindow> children;
  for (auto& [id, child] : s.windows)
    if (child->parent == w) children.push_back(id);
  for (NativeWindow child : children) Destroy(child);
  ForgetWindowInput(s, window);
  ForgetFrame(*w);
  DropBuffers(*w);
  DestroyRole(*w);
  if (w->surface) wl_surface_destroy(w->surface);
  // Nothing more is said about a window that is gone.
  std::erase_if(s.events, [&](const Event& e) { return e.window == window; });
  s.windows.erase(window);
  if (s.display && s.failure.empty()) wl_display_flush(s.display);
}

void WaylandBackend::SetTitle(NativeWindow window, const std::string& utf8) {
  Window* w = FindWindow(*state_, window);
  if (!w || !CheckDisplay(*state_)) return;
  w->title = utf8;
  SetRoleTitle(*w, utf8);
}

bool WaylandBackend::GrabInput(NativeWindow window, int) {
  if (window == 0) return CheckDisplay(*state_);
  Window* w = FindWindow(*state_, window);
  return w && w->kind == Kind::kCover && CheckDisplay(*state_);
}
void WaylandBackend::ReleaseInput() {}
void WaylandBackend::RememberFocus() {}
void WaylandBackend::RestoreFocus() {}
bool WaylandBackend::DisplayAsleep() { return false; }

void WaylandBackend::SetCursor(NativeWindow window, CursorShape shape) {
  Window* w = FindWindow(*state_, window);
  if (!w || !CheckDisplay(*state_)) return;
  w->cursor = shape;
  if (state_->seat.pointerWindow == window) ApplyCursor(*state_, *w);
}

std::unique_ptr<gdi::BitmapMemory> WaylandBackend::AllocateBitmap(int, int) { return nullptr; }

bool WaylandBackend::Present(NativeWindow window, const PixelSource& bitmap,
                             const std::vector<Rect>& changed, int dstX, int dstY) {
  State& s = *state_;
  Window* w = FindWindow(s, window);
  if (!w || !CheckDisplay(s) || !w->configured || !w->mapRequested || w->closed) return false;
  if (w->appliedScale != w->scale) {
    wl_surface_set_buffer_scale(w->surface, w->scale);
    w->appliedScale = w->scale;
  }
  bool first = !w->attached;
  // Nothing new to show: no commit, and the next frame is still wanted.
  if (!first && !ChangesAnything(*w, changed, dstX, dstY)) return true;
  RequestFrame(*w);
  if (!PresentPixels(*w, bitmap, changed, dstX, dstY)) return false;
  w->frameWanted = false;
  if (first && w->iconicRequested) Minimize(*w);
  if (w->role == Role::kSubsurface && w->parent && w->parent->attached)
    wl_surface_commit(w->parent->surface);
  wl_display_flush(s.display);
  return CheckDisplay(s);
}

bool WaylandBackend::FrameWanted(NativeWindow window) const {
  Window* w = FindWindow(*state_, window);
  return w && w->frameWanted && state_->failure.empty();
}

bool WaylandBackend::GetSize(NativeWindow window, int* width, int* height) const {
  Window* w = FindWindow(*state_, window);
  if (!w || !w->configured) return false;
  *width = w->width;
  *height = w->height;
  return true;
}

}  // namespace kelvane::user::wayland
