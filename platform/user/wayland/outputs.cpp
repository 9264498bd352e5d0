// The monitors: wl_output for the mode and the scale, xdg-output for the
// logical position and size in the layout. A monitor that comes or goes, or
// changes, once the first look at them is done, is reported as a display
// change; the covers of a monitor that went are told their host is gone.
#include <algorithm>
#include <climits>

#include "platform/user/wayland/wayland_state.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace kelvane::user::wayland {

namespace {

// Until outputsRead is set, monitors are still being collected for the first time and nothing is
// queued. The event carries no details: whoever takes it has to read the layout again, as
// ReadDisplayInfo does.
void ReportChange(State& s) {
  if (!s.outputsRead) return;
  Event e;
  e.type = Event::Type::kDisplayChanged;
  Queue(s, e);
}

// Everything about a monitor has been sent: its new state holds.
void OnDone(Output& o) {
  // The first done makes the monitor count, so it is reported whatever came before it. Later ones
  // are reported only if a property changed since the last done, which turns a burst of mode,
  // scale and position events into one report. Clearing the flag afterwards also keeps a second
  // done, from the other protocol, from repeating it.
  bool first = !o.ready;
  o.ready = true;
  if (first || o.changed) ReportChange(*o.state);
  o.changed = false;
  // Windows on it may draw at a new scale.
  for (auto& [id, w] : o.state->windows)
    if (w->outputsEntered.count(o.globalName) || w->outputName == o.globalName) UpdateScale(*w);
}

void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t transform) {
  Output& o = *static_cast<Output*>(data);
  // Once there is an xdg-output its logical position is the one to keep; a later geometry event
  // must not overwrite it.
  if (!o.xdgOutput) {
    o.logicalX = x;
    o.logicalY = y;
  }
  o.transform = transform;
  o.changed = true;
}

void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
  Output& o = *static_cast<Output*>(data);
  // A compositor may list modes that are not in use; only the current one describes the picture.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  o.modeWidth = width;
  o.modeHeight = height;
  o.changed = true;
}

void OnOutputDone(void* data, wl_output*) { OnDone(*static_cast<Output*>(data)); }

void OnScale(void* data, wl_output*, std::int32_t factor) {
  Output& o = *static_cast<Output*>(data);
  // DeviceRect divides by the scale, so a factor of zero or less is never stored.
  o.scale = factor > 0 ? factor : 1;
  o.changed = true;
}

void OnName(void* data, wl_output*, const char* name) {
  Output& o = *static_cast<Output*>(data);
  // Fills a gap only, while OnXdgName overwrites: when both protocols name the monitor, the
  // xdg-output name stays, whichever came first. Neither marks the monitor changed.
  if (o.name.empty()) o.name = name ? name : "";
}

void OnDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {OnGeometry, OnMode,  OnOutputDone,
                                            OnScale,    OnName,  OnDescription};

void OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  Output& o = *static_cast<Output*>(data);
  o.logicalX = x;
  o.logicalY = y;
  o.changed = true;
}

void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  Output& o = *static_cast<Output*>(data);
  o.logicalWidth = width;
  o.logicalHeight = height;
  o.haveLogicalSize = true;
  o.changed = true;
}

// Version 3 leaves the done to wl_output; older ones send their own.
void OnXdgDone(void* data, zxdg_output_v1* xdgOutput) {
  if (zxdg_output_v1_get_version(xdgOutput) < 3) OnDone(*static_cast<Output*>(data));
}

void OnXdgName(void* data, zxdg_output_v1*, const char* name) {
  Output& o = *static_cast<Output*>(data);
  o.name = name ? name : "";
}

void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener = {OnLogicalPosition, OnLogicalSize, OnXdgDone,
                                                    OnXdgName, OnXdgDescription};

}  // namespace

// The listeners keep the raw Output pointer as their data. Each Output is held by its own
// unique_ptr, so its address stays the same when s.outputs grows. The bind is capped at version 4,
// whose events are those kOutputListener has entries for.
void AddOutput(State& s, std::uint32_t name, std::uint32_t version) {
  auto o = std::make_unique<Output>();
  o->state = &s;
  o->globalName = name;
  o->output = static_cast<wl_output*>(
      wl_registry_bind(s.registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 4)));
  wl_output_add_listener(o->output, &kOutputListener, o.get());
  if (s.outputManager) AddXdgOutput(s, *o);
  s.outputs.push_back(std::move(o));
}

void AddXdgOutput(State& s, Output& o) {
  // Makes repeated calls harmless, and lets a monitor announced before the manager be given its
  // xdg-output later.
  if (o.xdgOutput || !s.outputManager) return;
  o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(s.outputManager, o.output);
  zxdg_output_v1_add_listener(o.xdgOutput, &kXdgOutputListener, &o);
}

// Returns false when the name is no monitor's, so a caller can try it on any global that went. The
// protocol objects are destroyed before the Output their listeners point to.
bool RemoveOutput(State& s, std::uint32_t name) {
  auto it = std::find_if(s.outputs.begin(), s.outputs.end(),
                         [&](const auto& o) { return o->globalName == name; });
  if (it == s.outputs.end()) return false;
  Output& o = **it;
  for (auto& [id, w] : s.windows) {
    w->outputsEntered.erase(name);
    // A cover already marked closed is left out: OnLayerClosed reports the host gone when it sets
    // that mark.
    if (w->kind == Kind::kCover && w->outputName == name && !w->closed) {
      Event e;
      e.type = Event::Type::kHostGone;
      e.window = id;
      Queue(s, e);
    }
  }
  if (s.pointerOutput == name) s.pointerOutput = 0;
  if (o.xdgOutput) zxdg_output_v1_destroy(o.xdgOutput);
  if (wl_output_get_version(o.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(o.output);
  else
    wl_output_destroy(o.output);
  // Copied out because the erase destroys o. The report and the scale updates come after it, so
  // that what they lead to no longer finds this monitor in the list. One that never became ready
  // was never reported, so its going is not either.
  bool wasReady = o.ready;
  s.outputs.erase(it);
  if (wasReady) ReportChange(s);
  for (auto& [id, w] : s.windows) UpdateScale(*w);
  return true;
}

Output* FindOutput(State& s, std::uint32_t globalName) {
  for (auto& o : s.outputs)
    if (o->globalName == globalName) return o.get();
  return nullptr;
}

Output* OutputOf(State& s, wl_output* output) {
  for (auto& o : s.outputs)
    if (o->output == output) return o.get();
  return nullptr;
}

namespace {

// The main monitor: the one the pointer was last seen on, else the first.
const Output* MainOutput(State& s) {
  // A monitor that is not ready has no complete state yet and is passed over, even with the
  // pointer on it.
  if (Output* o = FindOutput(s, s.pointerOutput); o && o->ready) return o;
  for (auto& o : s.outputs)
    if (o->ready) return o.get();
  return nullptr;
}

}  // namespace

void SetPointerOutput(State& s, std::uint32_t name) {
  if (s.pointerOutput == name) return;
  // What matters is whether the main monitor differs, not the pointer's: going from no known
  // monitor to the first ready one changes nothing and queues nothing.
  const Output* before = MainOutput(s);
  s.pointerOutput = name;
  if (MainOutput(s) != before) ReportChange(s);
}

// The logical rectangle times the integer scale. A 3840x2160 mode at scale 2, turned by 90 degrees
// (transform 1), is 1080x1920 logical and 2160x3840 here. Odd transforms are the quarter turns,
// flipped or not.
Rect DeviceRect(const Output& o) {
  int width = o.logicalWidth, height = o.logicalHeight;
  if (!o.haveLogicalSize) {
    // Without xdg-output: the mode, turned as the monitor is, over its scale.
    bool turned = o.transform % 2 == 1;
    width = (turned ? o.modeHeight : o.modeWidth) / o.scale;
    height = (turned ? o.modeWidth : o.modeHeight) / o.scale;
  }
  return Rect{o.logicalX * o.scale, o.logicalY * o.scale, width * o.scale, height * o.scale};
}

backend::DisplayInfo ReadDisplayInfo(State& s) {
  backend::DisplayInfo info;
  const Output* main = MainOutput(s);
  auto add = [&](const Output& o) {
    Rect r = DeviceRect(o);
    backend::Monitor m;
    m.x = r.x;
    m.y = r.y;
    m.width = r.width;
    m.height = r.height;
    m.name = o.name;
    m.scale = o.scale;
    info.monitors.push_back(m);
  };
  // The main monitor goes first, and the DPI below is taken from the front entry: scale 2 gives
  // 192. The rest keep their order in s.outputs.
  if (main) add(*main);
  for (auto& o : s.outputs)
    if (o->ready && o.get() != main) add(*o);
  // With no monitor ready the sizes and the DPI stay at their defaults; the bounds below would
  // subtract INT_MAX from INT_MIN.
  if (info.monitors.empty()) return info;
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (const auto& m : info.monitors) {
    left = std::min(left, m.x);
    top = std::min(top, m.y);
    right = std::max(right, m.x + m.width);
    bottom = std::max(bottom, m.y + m.height);
  }
  // The box around all monitors: 1920x1080 at 0,0 beside 2560x1440 at 1920,0 gives 4480x1440.
  // Edges may be negative, so the width is a difference and not simply the right edge.
  info.screenWidth = right - left;
  info.screenHeight = bottom - top;
  info.dpi = 96 * info.monitors.front().scale;
  return info;
}

}  // namespace kelvane::user::wayland
