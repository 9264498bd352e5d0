#include "platform/user/x11/shm.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/user/x11/display.h"
#include "platform/user/x11/connection_state.h"
#include "platform/win32_extras.h"

namespace kelvane::user::x11 {

namespace {

long g_puts = 0;

bool SwitchedOff() {
  const char* v = std::getenv(kNoSharedMemoryVariable);
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

bool HostIsLsbFirst() {
  const std::uint32_t probe = 1;
  return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

// The bits a row of `depth` is padded to on the server (from the
// connection's setup).
int ScanlinePad(Display* dpy, int depth) {
  int count = 0, pad = BitmapPad(dpy);
  if (XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count)) {
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == depth) pad = formats[i].scanline_pad;
    XFree(formats);
  }
  return pad;
}


// A wait this long for a completion means a slow link: a server on the same
// machine answers within a millisecond or two.
constexpr Millis kSlowCompletionMs = 25;
// A relay's completion within this long means the link is quick again.
constexpr Millis kQuickCompletionMs = 15;
// The relays at most: enough for a link whose round trip is three frames,
// and for the frames that come close together after a late one.
constexpr std::size_t kMaxRelays = 4;

// A back buffer on a screen of its own format: its rows are the shared ones.
class SharedBitmap final : public gdi::BitmapMemory {
 public:
  SharedBitmap(std::unique_ptr<SharedImage> image, int width, int height)
      : image_(std::move(image)), relays_(width, height, true) {
    pixels = reinterpret_cast<std::uint32_t*>(image_->data());
    startsZero = true;  // a new segment
    sharedWithDisplay = true;
  }
  void Settle() override {
    relays_.Settle(image_.get());
    busy = false;
  }
  bool Put(::Window drawable, GC gc, const std::vector<gdi::Rect>& rects, int dx, int dy) {
    if (!image_->Attached()) return false;
    if (rects.empty()) return image_->Put(drawable, gc, rects, dx, dy);
    if (relays_.active()) {
      if (SharedImage* relay = relays_.Free()) {
        relays_.CopyTo(relay, image_->data(), rects);
        return relay->Put(drawable, gc, rects, dx, dy);
      }
    }
    if (!image_->Put(drawable, gc, rects, dx, dy)) return false;
    busy = true;
    return true;
  }

 private:
  std::unique_ptr<SharedImage> image_;
  RelaySet relays_;
};

}  // namespace

SharedImage::SharedImage() { X11Connection().sharedMemory.live.push_back(this); }

SharedImage::~SharedImage() {
  X11Connection().sharedMemory.live.erase(std::find(X11Connection().sharedMemory.live.begin(), X11Connection().sharedMemory.live.end(), this));
  // Not waited for: the server reads the segment through its own attachment,
  // which it keeps until it has handled the detach (after every put), and
  // the segment goes once both sides have let it go.
  if (attached_ && ConnectionIfOpen() == display_) {
    xcb_connection_t* c = XGetXCBConnection(display_);
    if (attaching_) xcb_discard_reply(c, answered_);  // never looked at
    xcb_shm_detach(c, static_cast<xcb_shm_seg_t>(info_.shmseg));
  }
  if (info_.shmaddr != nullptr && info_.shmaddr != reinterpret_cast<char*>(-1))
    shmdt(info_.shmaddr);
  if (image_) {
    image_->data = nullptr;    // the segment, detached above
    XDestroyImage(image_);
  }
}

std::unique_ptr<SharedImage> SharedImage::Create(int width, int height, bool bitmapRows) {
  if (width <= 0 || height <= 0 || SwitchedOff()) return nullptr;
  Display* dpy = Connection();
  if (!HasExtension(Extension::kShm)) return nullptr;
  auto shared = std::unique_ptr<SharedImage>(new SharedImage);
  if (!shared->Attach(dpy, width, height, bitmapRows)) return nullptr;
  return shared;
}

bool SharedImage::Attach(Display* dpy, int width, int height, bool bitmapRows) {
  display_ = dpy;
  // Rows padded as the server pads the screen's depth.
  image_ = XCreateImage(dpy, ScreenVisual(), static_cast<unsigned>(ScreenDepth()), ZPixmap, 0,
                        nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height),
                        ScanlinePad(dpy, ScreenDepth()), 0);
  if (!image_) return false;
  // A bitmap's own rows must be 32-bit pixels, no padding, host order.
  if (bitmapRows && (image_->bits_per_pixel != 32 || image_->bytes_per_line != width * 4 ||
                     (image_->byte_order == LSBFirst) != HostIsLsbFirst()))
    return false;
  const std::size_t bytes =
      static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height);
  info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info_.shmid < 0) return false;
  info_.shmaddr = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
  if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(info_.shmid, IPC_RMID, nullptr);
    return false;
  }
  info_.readOnly = True;  // the server only reads from it
  // A remote server, or one that may not attach it, answers with an error,
  // read at the first put (Attached).
  attaching_ = std::make_unique<ErrorTrap>();
  xcb_connection_t* c = XGetXCBConnection(dpy);
  info_.shmseg = xcb_generate_id(c);
  xcb_shm_attach(c, static_cast<xcb_shm_seg_t>(info_.shmseg),
                 static_cast<std::uint32_t>(info_.shmid), 1);
  attached_ = true;
  attaching_->Stop();
  // A question after it: its answer, on its way back by the first put, says
  // the attach has been handled.
  answered_ = xcb_get_input_focus(c).sequence;
  xcb_flush(c);
  // Gone for good once both sides have detached, whatever happens to us.
  shmctl(info_.shmid, IPC_RMID, nullptr);
  X11Connection().sharedMemory.display = dpy;
  X11Connection().sharedMemory.completion = ExtensionEventBase(Extension::kShm) + XCB_SHM_COMPLETION;
  image_->data = info_.shmaddr;
  return true;
}

bool SharedImage::Attached() {
  if (attaching_ && ConnectionIfOpen() == display_) {
    xcb_connection_t* c = XGetXCBConnection(display_);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus_cookie_t{answered_}, nullptr));
    NoteAnswered(answered_);
    if (attaching_->Errors() != 0) attached_ = false;
    attaching_.reset();
  }
  return attached_;
}

Millis SharedImage::Pending() const { return busy_ ? MonotonicMillis() - putAt_ : 0; }

gdi::Rect SharedImage::BoundingBox(const std::vector<gdi::Rect>& rects) {
  int x0 = rects[0].x, y0 = rects[0].y, x1 = x0 + rects[0].width, y1 = y0 + rects[0].height;
  for (const gdi::Rect& r : rects) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.width);
    y1 = std::max(y1, r.y + r.height);
  }
  return gdi::Rect{x0, y0, x1 - x0, y1 - y0};
}

namespace {

// Whether the rectangles form bands as X's YXBanded ordering means it: top to
// bottom, each band's rectangles of one height, left to right and apart.
bool Banded(const std::vector<gdi::Rect>& rects) {
  for (std::size_t i = 1; i < rects.size(); ++i) {
    const gdi::Rect& a = rects[i - 1];
    const gdi::Rect& b = rects[i];
    const bool sameBand = b.y == a.y && b.height == a.height && b.x >= a.x + a.width;
    if (!sameBand && b.y < a.y + a.height) return false;
  }
  return true;
}

}  // namespace

bool SharedImage::Put(::Window drawable, GC gc, const std::vector<gdi::Rect>& rects, int dx,
                      int dy) {
  if (ConnectionIfOpen() != display_) return false;
  if (rects.empty()) return true;
  // One request, whatever the number of rectangles: the put of their bounding
  // box, clipped to them by the GC's clip list (the server then copies only
  // the rectangles, and answers with one completion event).
  const gdi::Rect box = BoundingBox(rects);
  const int x0 = box.x, y0 = box.y, x1 = box.x + box.width, y1 = box.y + box.height;
  const bool clip = rects.size() > 1 && rects.size() <= kMaxClipBoxes;
  if (clip) {
    clipBoxes_.resize(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const gdi::Rect& r = rects[i];
      // Inside the drawable, so within X's 16-bit coordinates.
      clipBoxes_[i] = XRectangle{static_cast<short>(r.x + dx), static_cast<short>(r.y + dy),
                                 static_cast<unsigned short>(r.width),
                                 static_cast<unsigned short>(r.height)};
    }
    XSetClipRectangles(display_, gc, 0, 0, clipBoxes_.data(), static_cast<int>(clipBoxes_.size()),
                       Banded(rects) ? YXBanded : Unsorted);
  }
  // The GC's changes Xlib still keeps go out first.
  XFlushGC(display_, gc);
  xcb_shm_put_image(XGetXCBConnection(display_), static_cast<xcb_drawable_t>(drawable),
                    static_cast<xcb_gcontext_t>(XGContextFromGC(gc)),
                    static_cast<std::uint16_t>(image_->width),
                    static_cast<std::uint16_t>(image_->height), static_cast<std::uint16_t>(x0),
                    static_cast<std::uint16_t>(y0), static_cast<std::uint16_t>(x1 - x0),
                    static_cast<std::uint16_t>(y1 - y0), static_cast<std::int16_t>(x0 + dx),
                    static_cast<std::int16_t>(y0 + dy), static_cast<std::uint8_t>(image_->depth),
                    XCB_IMAGE_FORMAT_Z_PIXMAP, 1, static_cast<xcb_shm_seg_t>(info_.shmseg), 0);
  if (clip) XSetClipMask(display_, gc, None);  // the GC serves other requests too
  ++g_puts;
  busy_ = true;
  putAt_ = MonotonicMillis();
  return true;
}

// The server is done with the pixels once our completion event has come: it
// may be queued already; if not, a round trip makes sure the put has been
// carried out (a put that failed sends no event) and brings the event.
void SharedImage::Settle() {
  if (!busy_) return;
  busy_ = false;
  Display* dpy = ConnectionIfOpen();
  if (dpy != display_) return;  // the connection, and the server's use, are over
  XEvent event;
  if (XCheckIfEvent(dpy, &event, IsOurCompletion, reinterpret_cast<XPointer>(this))) return;
  XSync(dpy, False);
  XCheckIfEvent(dpy, &event, IsOurCompletion, reinterpret_cast<XPointer>(this));
}

bool SharedImage::Completes(const XEvent& event) const {
  return display_ == X11Connection().sharedMemory.display && event.type == X11Connection().sharedMemory.completion &&
         reinterpret_cast<const XShmCompletionEvent&>(event).shmseg == info_.shmseg;
}

Bool SharedImage::IsOurCompletion(Display*, XEvent* event, XPointer self) {
  return reinterpret_cast<SharedImage*>(self)->Completes(*event) ? True : False;
}

RelaySet::RelaySet(int width, int height, bool bitmapRows)
    : width_(width), height_(height), bitmapRows_(bitmapRows) {
  X11Connection().sharedMemory.relaySets.push_back(this);
}

RelaySet::~RelaySet() {
  X11Connection().sharedMemory.relaySets.erase(std::find(X11Connection().sharedMemory.relaySets.begin(), X11Connection().sharedMemory.relaySets.end(), this));
}

void RelaySet::Settle(SharedImage* image) {
  // A long wait for the completion: the link is slow, and the puts from now
  // on go through relays.
  const Millis start = MonotonicMillis();
  image->Settle();
  if (MonotonicMillis() - start >= kSlowCompletionMs) active_ = true;
}

SharedImage* RelaySet::Free() {
  for (const auto& r : relays_)
    if (!r->busy()) return r.get();
  if (relays_.size() < kMaxRelays) {
    if (auto made = SharedImage::Create(width_, height_, bitmapRows_)) {
      relays_.push_back(std::move(made));
      return relays_.back().get();
    }
  }
  if (relays_.empty()) return nullptr;
  SharedImage* oldest = relays_.front().get();
  for (const auto& r : relays_)
    if (r->Pending() > oldest->Pending()) oldest = r.get();
  oldest->Settle();
  return oldest;
}

void RelaySet::CopyTo(SharedImage* relay, const char* source,
                      const std::vector<gdi::Rect>& rects) {
  const XImage* image = relay->image();
  const std::size_t stride = static_cast<std::size_t>(image->bytes_per_line);
  const long bits = image->bits_per_pixel;
  auto copy = [&](const gdi::Rect& r) {
    // The bytes holding the row's pixels, whatever their size.
    const std::size_t from = static_cast<std::size_t>(r.x * bits / 8);
    const std::size_t to = static_cast<std::size_t>(((r.x + r.width) * bits + 7) / 8);
    for (int y = r.y; y < r.y + r.height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * stride + from;
      std::memcpy(relay->data() + at, source + at, to - from);
    }
  };
  if (rects.size() <= SharedImage::kMaxClipBoxes) {
    for (const gdi::Rect& r : rects) copy(r);
    return;
  }
  copy(SharedImage::BoundingBox(rects));
}

void RelaySet::Completed(Millis after) {
  if (!active_) return;
  if (after > kQuickCompletionMs) {
    quick_ = 0;
  } else if (++quick_ >= 3) {
    // Their memory goes too (the server may still read one: it keeps its
    // own attachment until it has).
    active_ = false;
    quick_ = 0;
    relays_.clear();
  }
}

bool RelaySet::Owns(const SharedImage* image) const {
  for (const auto& r : relays_)
    if (r.get() == image) return true;
  return false;
}

std::unique_ptr<gdi::BitmapMemory> AllocateSharedBitmap(int width, int height) {
  if (!PixelsMatchScreen()) return nullptr;
  auto image = SharedImage::Create(width, height, true);
  if (!image) return nullptr;
  return std::make_unique<SharedBitmap>(std::move(image), width, height);
}

bool PutSharedPixels(gdi::BitmapMemory* memory, ::Window drawable, GC gc,
                     const std::vector<gdi::Rect>& rects, int dx, int dy) {
  auto* shared = dynamic_cast<SharedBitmap*>(memory);
  if (shared == nullptr) return false;
  return shared->Put(drawable, gc, rects, dx, dy);
}

bool HandleSharedMemoryEvent(const XEvent& event) {
  if (X11Connection().sharedMemory.display == nullptr || event.type != X11Connection().sharedMemory.completion || ConnectionIfOpen() != X11Connection().sharedMemory.display)
    return false;
  for (SharedImage* image : X11Connection().sharedMemory.live) {
    if (!image->Completes(event)) continue;
    const Millis after = image->Pending();
    image->Forget();
    // Told last, as it may free relays (and change X11Connection().sharedMemory.live).
    for (RelaySet* relays : X11Connection().sharedMemory.relaySets) {
      if (!relays->Owns(image)) continue;
      relays->Completed(after);
      break;
    }
    break;
  }
  return true;  // ours, even for memory already freed
}

}  // namespace kelvane::user::x11

namespace kelvane::user {

long SharedMemoryPuts() { return x11::g_puts; }

}  // namespace kelvane::user
