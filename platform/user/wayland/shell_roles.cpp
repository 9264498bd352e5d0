// The roles a window's surface takes: an xdg-shell toplevel (with the
// compositor's decorations where it offers them), a toplevel framed by
// libdecor where it does not, and a layer-shell overlay surface.
#include <libdecor.h>

#include <map>

#include "platform/user/wayland/wayland_state.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace kelvane::user::wayland {

namespace {

void Report(Window& w, Event::Type type) {
  Event e;
  e.type = type;
  e.window = w.id;
  Queue(*w.state, e);
}

// ---- xdg-shell -------------------------------------------------------------

void OnXdgSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  Window& w = *static_cast<Window*>(data);
  // The ack has to come before the commit that answers this configure. The size was stored just
  // before by OnToplevelConfigure, and UpdateSize now puts it to use.
  xdg_surface_ack_configure(surface, serial);
  w.configured = true;
  UpdateSize(w);
}
const xdg_surface_listener kXdgSurfaceListener = {OnXdgSurfaceConfigure};

void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                         wl_array*) {
  Window& w = *static_cast<Window*>(data);
  // Applied with the xdg_surface configure that follows.
  w.configuredWidth = width > 0 ? width : 0;
  // Zero means the compositor leaves the size to us, and is kept as that mark.
  w.configuredHeight = height > 0 ? height : 0;
}

// Only a request: the window stays up until the layer above decides to destroy it.
void OnToplevelClose(void* data, xdg_toplevel*) {
  Report(*static_cast<Window*>(data), Event::Type::kCloseRequested);
}

// Versions 4 and 5 (not asked for): the largest size worth asking for, and
// what the compositor can do with the window; neither changes what we draw.
void OnToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void OnWmCapabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose,
                                                 OnToplevelBounds, OnWmCapabilities};

void OnDecorationConfigure(void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {
  // The compositor decides; when it leaves the frame to us after all, the
  // window goes without one (covers and dialogs need none to work).
}
const zxdg_toplevel_decoration_v1_listener kDecorationListener = {OnDecorationConfigure};

// ---- libdecor --------------------------------------------------------------

// libdecor's error callback names only the context: whose it is.
std::map<libdecor*, State*>& DecorOwners() {
  // Filled by AssignDecoratedToplevel when it makes the context, emptied by ReleaseDecorations.
  static std::map<libdecor*, State*> owners;
  return owners;
}

void OnDecorError(libdecor* context, libdecor_error, const char* message) {
  // A plain find, since indexing the map would insert a null owner for a context that is not
  // registered.
  auto it = DecorOwners().find(context);
  if (it != DecorOwners().end())
    Fail(*it->second, std::string("window decorations failed: ") + (message ? message : "unknown"));
}

// The null entries, here and in kFrameInterface, fill slots libdecor reserves. Neither table is
// const because libdecor takes them by non-const pointer.
libdecor_interface kDecorInterface = {OnDecorError, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr,      nullptr, nullptr, nullptr, nullptr};

void OnFrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
  Window& w = *static_cast<Window*>(data);
  int width = 0, height = 0;
  // A configuration may come without a size; both are then zero, which leaves the choice to us.
  if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height))
    width = height = 0;
  w.configuredWidth = width > 0 ? width : 0;
  w.configuredHeight = height > 0 ? height : 0;
  // The frame is drawn around the content size we settle on.
  int scale = w.scale > 0 ? w.scale : 1;
  // Wanted sizes are in device pixels, libdecor's in logical ones. The division rounds up so that
  // the content is not smaller than wanted: 301 pixels at scale 2 become 151 logical, not 150.
  int contentWidth = w.configuredWidth ? w.configuredWidth : (w.wantedWidth + scale - 1) / scale;
  int contentHeight =
      w.configuredHeight ? w.configuredHeight : (w.wantedHeight + scale - 1) / scale;
  libdecor_state* state = libdecor_state_new(contentWidth, contentHeight);
  // This commit also acknowledges the configuration, so it is made even when the size is our own
  // choice. The state is needed only for the call and is freed right after.
  libdecor_frame_commit(frame, state, configuration);
  libdecor_state_free(state);
  w.configured = true;
  UpdateSize(w);
}

void OnFrameClose(libdecor_frame*, void* data) {
  Report(*static_cast<Window*>(data), Event::Type::kCloseRequested);
}

// libdecor changes the frame as pending state of the surface, which shows only once the surface
// itself is committed.
void OnFrameCommit(libdecor_frame*, void* data) {
  Window& w = *static_cast<Window*>(data);
  if (w.surface) wl_surface_commit(w.surface);
}

void OnDismissPopup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface kFrameInterface = {
    OnFrameConfigure, OnFrameClose, OnFrameCommit, OnDismissPopup, nullptr, nullptr, nullptr,
    nullptr,          nullptr,      nullptr,       nullptr,        nullptr, nullptr, nullptr};

// ---- layer shell -----------------------------------------------------------

void OnLayerConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                      std::uint32_t width, std::uint32_t height) {
  Window& w = *static_cast<Window*>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  // AssignLayer asks for size 0 by 0 with all four edges anchored, so these are the extents the
  // compositor chose for the cover.
  w.configuredWidth = static_cast<int>(width);
  w.configuredHeight = static_cast<int>(height);
  w.configured = true;
  UpdateSize(w);
}

void OnLayerClosed(void* data, zwlr_layer_surface_v1*) {
  Window& w = *static_cast<Window*>(data);
  // Its monitor went away (or the compositor will not show it again): the
  // surface is done for; the window stays until the layer above destroys it.
  if (w.closed) return;
  // Set before the report, so a repeated closed event ends at the test above and the host is
  // reported gone once. SettleKeyboard reads the mark too and then queues no lost grab for this
  // window.
  w.closed = true;
  w.frameWanted = false;
  Report(w, Event::Type::kHostGone);
}

const zwlr_layer_surface_v1_listener kLayerListener = {OnLayerConfigure, OnLayerClosed};

}  // namespace

// Needs s.wmBase bound and a surface without another role. The listeners get the Window's address,
// so it must not move or go away before DestroyRole.
bool AssignToplevel(State& s, Window& w, const std::string& title, const std::string& appId,
                    Output* fullscreenOn) {
  w.role = Role::kToplevel;
  w.xdgSurface = xdg_wm_base_get_xdg_surface(s.wmBase, w.surface);
  xdg_surface_add_listener(w.xdgSurface, &kXdgSurfaceListener, &w);
  w.toplevel = xdg_surface_get_toplevel(w.xdgSurface);
  xdg_toplevel_add_listener(w.toplevel, &kToplevelListener, &w);
  xdg_toplevel_set_title(w.toplevel, title.c_str());
  if (!appId.empty()) xdg_toplevel_set_app_id(w.toplevel, appId.c_str());
  // A parent framed by libdecor works as well, since AssignDecoratedToplevel stores that frame's
  // toplevel in the same field.
  if (w.parent && w.parent->toplevel) xdg_toplevel_set_parent(w.toplevel, w.parent->toplevel);
  // It picks its target by which role object exists, so it can only follow the toplevel's
  // creation; the limits then take effect with the commit below.
  ApplySizeLimits(w);
  // A fullscreen window has no frame to ask for, so the decoration object is made only for the
  // others.
  if (fullscreenOn) {
    xdg_toplevel_set_fullscreen(w.toplevel, fullscreenOn->output);
  } else if (s.decorationManager) {
    w.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(s.decorationManager,
                                                                       w.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(w.decoration, &kDecorationListener, &w);
    zxdg_toplevel_decoration_v1_set_mode(w.decoration,
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  // A first commit without a buffer: xdg-shell answers it with the first configure, and content
  // may be attached only after that one is acknowledged.
  wl_surface_commit(w.surface);
  return true;
}

// One libdecor context serves all framed windows of the State and is made for the first of them.
// False means there is no context or no frame, and the window has no usable toplevel.
bool AssignDecoratedToplevel(State& s, Window& w, const std::string& title,
                             const std::string& appId) {
  if (!s.decorContext) {
    s.decorContext = libdecor_new(s.display, &kDecorInterface);
    if (!s.decorContext) return false;
    DecorOwners()[s.decorContext] = &s;
  }
  w.role = Role::kDecoratedToplevel;
  w.frame = libdecor_decorate(s.decorContext, w.surface, &kFrameInterface, &w);
  if (!w.frame) return false;
  libdecor_frame_set_title(w.frame, title.c_str());
  if (!appId.empty()) libdecor_frame_set_app_id(w.frame, appId.c_str());
  if (w.parent && w.parent->frame) libdecor_frame_set_parent(w.frame, w.parent->frame);
  ApplySizeLimits(w);
  // Takes away just these three; moving and closing a dialog are left as they were.
  if (w.kind == Kind::kDialog) {
    libdecor_frame_unset_capabilities(
        w.frame, static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE |
                                                    LIBDECOR_ACTION_FULLSCREEN |
                                                    LIBDECOR_ACTION_MINIMIZE));
  }
  // Mapping makes the xdg toplevel and starts the configure exchange, so the pointer is fetched
  // after it. The toplevel still belongs to the frame; w.toplevel only borrows it.
  libdecor_frame_map(w.frame);
  w.toplevel = libdecor_frame_get_xdg_toplevel(w.frame);
  return true;
}

bool AssignLayer(State& s, Window& w, Output& output) {
  w.role = Role::kLayer;
  w.layerSurface = zwlr_layer_shell_v1_get_layer_surface(
      s.layerShell, w.surface, output.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "kelvane");
  zwlr_layer_surface_v1_add_listener(w.layerSurface, &kLayerListener, &w);
  zwlr_layer_surface_v1_set_anchor(
      w.layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                          ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // Zero leaves both extents to the compositor, which the protocol allows only with opposite edges
  // anchored, as they are above.
  zwlr_layer_surface_v1_set_size(w.layerSurface, 0, 0);
  // Over panels and their reserved edges too.
  zwlr_layer_surface_v1_set_exclusive_zone(w.layerSurface, -1);
  // While the cover is up the keyboard goes to it, without a click being needed.
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      w.layerSurface, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  wl_surface_commit(w.surface);
  return true;
}

// The frame is tested first, here and in the two functions below, because a framed window has
// w.toplevel set as well and libdecor must hear of the change. A layer surface has neither, and
// the call does nothing.
void SetRoleTitle(Window& w, const std::string& utf8) {
  if (w.frame)
    libdecor_frame_set_title(w.frame, utf8.c_str());
  else if (w.toplevel)
    xdg_toplevel_set_title(w.toplevel, utf8.c_str());
}

void ApplySizeLimits(Window& w) {
  if (w.frame) {
    libdecor_frame_set_min_content_size(w.frame, w.minWidth, w.minHeight);
    libdecor_frame_set_max_content_size(w.frame, w.maxWidth, w.maxHeight);
  } else if (w.toplevel) {
    xdg_toplevel_set_min_size(w.toplevel, w.minWidth, w.minHeight);
    xdg_toplevel_set_max_size(w.toplevel, w.maxWidth, w.maxHeight);
  }
}

void Minimize(Window& w) {
  if (w.frame)
    libdecor_frame_set_minimized(w.frame);
  else if (w.toplevel)
    xdg_toplevel_set_minimized(w.toplevel);
}

// The frame owns its toplevel, so both pointers are cleared together and the toplevel is not
// destroyed a second time below. Otherwise the order is the protocol's: decoration before
// toplevel, toplevel before xdg_surface. With every pointer null at the end, a second call does
// nothing.
void DestroyRole(Window& w) {
  if (w.frame) {
    libdecor_frame_unref(w.frame);
    w.frame = nullptr;
    w.toplevel = nullptr;
  }
  if (w.decoration) zxdg_toplevel_decoration_v1_destroy(w.decoration);
  if (w.toplevel) xdg_toplevel_destroy(w.toplevel);
  if (w.xdgSurface) xdg_surface_destroy(w.xdgSurface);
  if (w.layerSurface) zwlr_layer_surface_v1_destroy(w.layerSurface);
  if (w.subsurface) wl_subsurface_destroy(w.subsurface);
  w.decoration = nullptr;
  w.toplevel = nullptr;
  w.xdgSurface = nullptr;
  w.layerSurface = nullptr;
  w.subsurface = nullptr;
}

// For a size handed in directly: it takes the same path as the listeners' sizes, but there is no
// serial to acknowledge.
void OnConfigure(Window& w, int width, int height) {
  w.configuredWidth = width;
  w.configuredHeight = height;
  w.configured = true;
  UpdateSize(w);
}

}  // namespace kelvane::user::wayland

namespace kelvane::user::wayland {

void ReleaseDecorations(State& s) {
  if (!s.decorContext) return;
  // The owner goes before the context, so an error reported during the unref finds no State to
  // fail. With the pointer cleared, a later framed window makes a new context.
  DecorOwners().erase(s.decorContext);
  libdecor_unref(s.decorContext);
  s.decorContext = nullptr;
}

}  // namespace kelvane::user::wayland
