// The extensions the layer uses (RandR, MIT-SHM, DPMS, SHAPE, RENDER), through
// XCB: each is asked about once, as the connection opens, in the round trip of
// the atoms, where Xlib's own libraries would ask one round trip at a time
// (and RandR's four). The events the layer reads of them are turned into Xlib
// events here, so that they come through Xlib's queue with all the others.
#include <cstdlib>

#include "platform/user/x11/display.h"
#include "platform/user/x11/connection_state.h"
// Last: Xlibint.h (for _XSetLastRequestRead, as extension libraries use it)
// defines min and max.
#include <X11/Xlib-xcb.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <xcb/dpms.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#undef min
#undef max

namespace kelvane::user::x11 {

namespace {

xcb_extension_t* IdOf(Extension extension) {
  switch (extension) {
    case Extension::kRandr:
      return &xcb_randr_id;
    case Extension::kShm:
      return &xcb_shm_id;
    case Extension::kDpms:
      return &xcb_dpms_id;
    case Extension::kShape:
      return &xcb_shape_id;
    case Extension::kRender:
      return &xcb_render_id;
  }
  return nullptr;
}

const xcb_query_extension_reply_t* DataOf(Extension extension) {
  Display* dpy = Connection();
  return xcb_get_extension_data(XGetXCBConnection(dpy), IdOf(extension));
}

// What every converted event starts with.
void FillAny(Display* dpy, XEvent* out, xEvent* wire) {
  out->xany.type = wire->u.u.type & 0x7F;
  out->xany.serial = _XSetLastRequestRead(dpy, reinterpret_cast<xGenericReply*>(wire));
  out->xany.send_event = (wire->u.u.type & 0x80) != 0;
  out->xany.display = dpy;
}

Bool ShmCompletionEvent(Display* dpy, XEvent* out, xEvent* wire) {
  const auto* w = reinterpret_cast<const xcb_shm_completion_event_t*>(wire);
  XShmCompletionEvent e{};
  FillAny(dpy, reinterpret_cast<XEvent*>(&e), wire);
  e.drawable = w->drawable;
  e.major_code = w->major_event;
  e.minor_code = w->minor_event;
  e.shmseg = w->shmseg;
  e.offset = w->offset;
  *reinterpret_cast<XShmCompletionEvent*>(out) = e;
  return True;
}

Bool ShapeNotifyEvent(Display* dpy, XEvent* out, xEvent* wire) {
  const auto* w = reinterpret_cast<const xcb_shape_notify_event_t*>(wire);
  XShapeEvent e{};
  FillAny(dpy, reinterpret_cast<XEvent*>(&e), wire);
  e.window = w->affected_window;
  e.kind = w->shape_kind;
  e.x = w->extents_x;
  e.y = w->extents_y;
  e.width = w->extents_width;
  e.height = w->extents_height;
  e.time = w->server_time;
  e.shaped = w->shaped != 0;
  *reinterpret_cast<XShapeEvent*>(out) = e;
  return True;
}

// RandR's screen change and its notifications (CRTCs, outputs): only that
// one came matters (the layout is read again), so the type is all they say.
Bool RandrEvent(Display* dpy, XEvent* out, xEvent* wire) {
  XAnyEvent e{};
  FillAny(dpy, reinterpret_cast<XEvent*>(&e), wire);
  if ((e.type & 0x7F) == ExtensionEventBase(Extension::kRandr) + XCB_RANDR_SCREEN_CHANGE_NOTIFY)
    e.window = reinterpret_cast<const xcb_randr_screen_change_notify_event_t*>(wire)->root;
  *reinterpret_cast<XAnyEvent*>(out) = e;
  return True;
}


}  // namespace

void PrefetchExtensions(Display* dpy) {
  xcb_connection_t* c = XGetXCBConnection(dpy);
  for (Extension e : {Extension::kRandr, Extension::kShm, Extension::kDpms, Extension::kShape,
                      Extension::kRender})
    xcb_prefetch_extension_data(c, IdOf(e));
}

bool HasExtension(Extension extension) {
  const xcb_query_extension_reply_t* data = DataOf(extension);
  return data && data->present;
}

namespace {


}  // namespace

int ExtensionEventBase(Extension extension) {
  Display* dpy = Connection();
  if (X11Connection().eventBases.display != dpy) {
    X11Connection().eventBases = EventBases{dpy, {}};
    for (Extension e : {Extension::kRandr, Extension::kShm, Extension::kDpms, Extension::kShape,
                        Extension::kRender}) {
      const xcb_query_extension_reply_t* data = DataOf(e);
      X11Connection().eventBases.base[static_cast<int>(e)] = data && data->present ? data->first_event : 0;
    }
  }
  return X11Connection().eventBases.base[static_cast<int>(extension)];
}

void ConvertExtensionEvents(Display* dpy) {
  X11Connection().eventBases = EventBases{};  // a new connection's
  if (int shm = ExtensionEventBase(Extension::kShm))
    XESetWireToEvent(dpy, shm + XCB_SHM_COMPLETION, ShmCompletionEvent);
  if (int shape = ExtensionEventBase(Extension::kShape))
    XESetWireToEvent(dpy, shape + XCB_SHAPE_NOTIFY, ShapeNotifyEvent);
  if (int randr = ExtensionEventBase(Extension::kRandr)) {
    XESetWireToEvent(dpy, randr + XCB_RANDR_SCREEN_CHANGE_NOTIFY, RandrEvent);
    XESetWireToEvent(dpy, randr + XCB_RANDR_NOTIFY, RandrEvent);
  }
}

void AskPictureFormats() {
  xcb_connection_t* c = XGetXCBConnection(Connection());
  X11Connection().pictures = PictureQuestion{c};
  if (!HasExtension(Extension::kRender)) {
    X11Connection().pictures.known = true;
    return;
  }
  X11Connection().pictures.version = xcb_render_query_version(c, 0, 11);
  X11Connection().pictures.formats = xcb_render_query_pict_formats(c);
  X11Connection().pictures.asked = true;
}

unsigned int ArgbCursorFormat() {
  xcb_connection_t* c = XGetXCBConnection(Connection());
  if (X11Connection().pictures.connection != c) AskPictureFormats();
  if (X11Connection().pictures.known) return X11Connection().pictures.argb;
  X11Connection().pictures.known = true;
  X11Connection().pictures.asked = false;
  xcb_render_query_version_reply_t* version =
      xcb_render_query_version_reply(c, X11Connection().pictures.version, nullptr);
  xcb_render_query_pict_formats_reply_t* formats =
      xcb_render_query_pict_formats_reply(c, X11Connection().pictures.formats, nullptr);
  NoteAnswered(X11Connection().pictures.formats.sequence);
  // Cursors of pictures came with RENDER 0.5.
  const bool cursors =
      version && (version->major_version > 0 || version->minor_version >= 5);
  if (cursors && formats) {
    xcb_render_pictforminfo_iterator_t it = xcb_render_query_pict_formats_formats_iterator(formats);
    for (; it.rem; xcb_render_pictforminfo_next(&it)) {
      const xcb_render_pictforminfo_t& f = *it.data;
      const xcb_render_directformat_t& d = f.direct;
      if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && d.alpha_shift == 24 &&
          d.alpha_mask == 0xFF && d.red_shift == 16 && d.red_mask == 0xFF &&
          d.green_shift == 8 && d.green_mask == 0xFF && d.blue_shift == 0 &&
          d.blue_mask == 0xFF) {
        X11Connection().pictures.argb = f.id;
        break;
      }
    }
  }
  std::free(version);
  std::free(formats);
  return X11Connection().pictures.argb;
}

}  // namespace kelvane::user::x11
