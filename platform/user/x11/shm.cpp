#include "platform/user/x11/shm.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/user/x11/display.h"
#include "platform/user_debug.h"

namespace kelvane::user::x11 {

namespace {

std::vector<SharedImage*> g_live;  // for matching completion events
long g_puts = 0;
// The connection the segments were attached on, and its completion event type.
Display* g_display = nullptr;
int g_completion = -1;

bool SwitchedOff() {
  const char* v = std::getenv(kNoSharedMemoryVariable);
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

bool HostIsLsbFirst() {
  const std::uint32_t probe = 1;
  return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

// A back buffer on a screen of its own format: its rows are the shared ones.
class SharedBitmap final : public gdi::BitmapMemory {
 public:
  explicit SharedBitmap(std::unique_ptr<SharedImage> image) : image_(std::move(image)) {
    pixels = reinterpret_cast<std::uint32_t*>(image_->data());
    startsZero = true;  // a new segment
  }
  void Settle() override {
    image_->Settle();
    busy = false;
  }
  bool Put(::Window drawable, GC gc, const std::vector<PixelRect>& rects, int dx, int dy) {
    if (!image_->Put(drawable, gc, rects, dx, dy)) return false;
    if (!rects.empty()) busy = true;
    return true;
  }

 private:
  std::unique_ptr<SharedImage> image_;
};

}  // namespace

SharedImage::SharedImage() { g_live.push_back(this); }

SharedImage::~SharedImage() {
  g_live.erase(std::find(g_live.begin(), g_live.end(), this));
  Settle();
  if (attached_ && OpenConnection() == display_) XShmDetach(display_, &info_);
  if (info_.shmaddr != nullptr && info_.shmaddr != reinterpret_cast<char*>(-1))
    shmdt(info_.shmaddr);
  if (image_) {
    image_->data = nullptr;    // the segment, detached above
    image_->obdata = nullptr;  // info_, a member
    XDestroyImage(image_);
  }
}

std::unique_ptr<SharedImage> SharedImage::Create(int width, int height, bool bitmapRows) {
  if (width <= 0 || height <= 0 || SwitchedOff()) return nullptr;
  Display* dpy = Connection();
  if (!XShmQueryExtension(dpy)) return nullptr;
  auto shared = std::unique_ptr<SharedImage>(new SharedImage);
  if (!shared->Attach(dpy, width, height, bitmapRows)) return nullptr;
  return shared;
}

bool SharedImage::Attach(Display* dpy, int width, int height, bool bitmapRows) {
  display_ = dpy;
  image_ = XShmCreateImage(dpy, ScreenVisual(), static_cast<unsigned>(ScreenDepth()), ZPixmap,
                           nullptr, &info_, static_cast<unsigned>(width),
                           static_cast<unsigned>(height));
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
  {
    ErrorTrap trap;  // a remote server, or one that may not attach it
    attached_ = XShmAttach(dpy, &info_) != 0;
    if (trap.Errors() != 0) attached_ = false;
  }
  // Gone for good once both sides have detached, whatever happens to us.
  shmctl(info_.shmid, IPC_RMID, nullptr);
  if (!attached_) return false;
  g_display = dpy;
  g_completion = XShmGetEventBase(dpy) + ShmCompletion;
  image_->data = info_.shmaddr;
  return true;
}

namespace {

// Beyond this many boxes a clip list is more work for the server than the
// unchanged pixels between them, and its request grows long.
constexpr std::size_t kMaxClipBoxes = 4096;

// Whether the rectangles form bands as X's YXBanded ordering means it: top to
// bottom, each band's rectangles of one height, left to right and apart.
bool Banded(const std::vector<PixelRect>& rects) {
  for (std::size_t i = 1; i < rects.size(); ++i) {
    const PixelRect& a = rects[i - 1];
    const PixelRect& b = rects[i];
    const bool sameBand = b.y == a.y && b.h == a.h && b.x >= a.x + a.w;
    if (!sameBand && b.y < a.y + a.h) return false;
  }
  return true;
}

}  // namespace

bool SharedImage::Put(::Window drawable, GC gc, const std::vector<PixelRect>& rects, int dx,
                      int dy) {
  if (OpenConnection() != display_) return false;
  if (rects.empty()) return true;
  // One request, whatever the number of rectangles: the put of their bounding
  // box, clipped to them by the GC's clip list (the server then copies only
  // the rectangles, and answers with one completion event).
  int x0 = rects[0].x, y0 = rects[0].y, x1 = x0 + rects[0].w, y1 = y0 + rects[0].h;
  for (const PixelRect& r : rects) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.w);
    y1 = std::max(y1, r.y + r.h);
  }
  const bool clip = rects.size() > 1 && rects.size() <= kMaxClipBoxes;
  if (clip) {
    clipBoxes_.resize(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const PixelRect& r = rects[i];
      // Inside the drawable, so within X's 16-bit coordinates.
      clipBoxes_[i] = XRectangle{static_cast<short>(r.x + dx), static_cast<short>(r.y + dy),
                                 static_cast<unsigned short>(r.w),
                                 static_cast<unsigned short>(r.h)};
    }
    XSetClipRectangles(display_, gc, 0, 0, clipBoxes_.data(), static_cast<int>(clipBoxes_.size()),
                       Banded(rects) ? YXBanded : Unsorted);
  }
  XShmPutImage(display_, drawable, gc, image_, x0, y0, x0 + dx, y0 + dy,
               static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), True);
  if (clip) XSetClipMask(display_, gc, None);  // the GC serves other requests too
  ++g_puts;
  busy_ = true;
  return true;
}

// The server is done with the pixels once our completion event has come: it
// may be queued already; if not, a round trip makes sure the put has been
// carried out (a put that failed sends no event) and brings the event.
void SharedImage::Settle() {
  if (!busy_) return;
  busy_ = false;
  Display* dpy = OpenConnection();
  if (dpy != display_) return;  // the connection, and the server's use, are over
  XEvent event;
  if (XCheckIfEvent(dpy, &event, IsOurCompletion, reinterpret_cast<XPointer>(this))) return;
  XSync(dpy, False);
  XCheckIfEvent(dpy, &event, IsOurCompletion, reinterpret_cast<XPointer>(this));
}

bool SharedImage::Completes(const XEvent& event) const {
  return display_ == g_display && event.type == g_completion &&
         reinterpret_cast<const XShmCompletionEvent&>(event).shmseg == info_.shmseg;
}

Bool SharedImage::IsOurCompletion(Display*, XEvent* event, XPointer self) {
  return reinterpret_cast<SharedImage*>(self)->Completes(*event) ? True : False;
}

std::unique_ptr<gdi::BitmapMemory> AllocateSharedBitmap(int width, int height) {
  if (!PixelsMatchScreen()) return nullptr;
  auto image = SharedImage::Create(width, height, true);
  if (!image) return nullptr;
  return std::make_unique<SharedBitmap>(std::move(image));
}

bool PutSharedPixels(gdi::BitmapMemory* memory, ::Window drawable, GC gc,
                     const std::vector<PixelRect>& rects, int dx, int dy) {
  auto* shared = dynamic_cast<SharedBitmap*>(memory);
  if (shared == nullptr) return false;
  return shared->Put(drawable, gc, rects, dx, dy);
}

bool IsSharedPixels(const gdi::BitmapMemory* memory) {
  return dynamic_cast<const SharedBitmap*>(memory) != nullptr;
}

bool HandleSharedMemoryEvent(const XEvent& event) {
  if (g_display == nullptr || event.type != g_completion || OpenConnection() != g_display)
    return false;
  for (SharedImage* image : g_live)
    if (image->Completes(event)) image->Forget();
  return true;  // ours, even for memory already freed
}

}  // namespace kelvane::user::x11

namespace kelvane::user {

bool IsSharedMemoryBitmap(HBITMAP bitmap) {
  return dynamic_cast<x11::SharedBitmap*>(gdi::MemoryOfBitmap(bitmap)) != nullptr;
}

long SharedMemoryPuts() { return x11::g_puts; }

}  // namespace kelvane::user
