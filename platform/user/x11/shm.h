// Back buffers in MIT-SHM memory: a bitmap made compatible with a window DC
// lives in a shared segment when the server can read it there, so showing it
// takes one XShmPutImage request (clipped to the changed rectangles) and no copy on the
// client side. Without the extension,
// when the server refuses the segment, with another pixel format or when
// switched off (kelvane::user::kNoSharedMemoryVariable), bitmaps get ordinary
// memory and are shown with XPutImage. On a screen of another pixel format the
// converted picture goes through a shared image the same way
// (platform/user/x11/pixels.h).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <vector>

#include "platform/gdi/window_surface.h"
#include "platform/user/queue.h"
#include "platform/user/x11/display.h"

namespace kelvane::user::x11 {

// An image of the screen's format in a segment shared with the server.
class SharedImage {
 public:
  // A width x height image, or null (no extension, refused, switched off).
  // With `bitmapRows` only when its rows are a bitmap's own: 32-bit pixels,
  // no padding, host order.
  static std::unique_ptr<SharedImage> Create(int width, int height, bool bitmapRows);
  ~SharedImage();
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  XImage* image() const { return image_; }
  char* data() const { return info_.shmaddr; }
  // Sends the rectangles `rects` of the image, each moved by (dx, dy), to
  // `drawable` in one request that asks for a completion event: their
  // bounding box, clipped to them (a very long list goes unclipped, sending
  // the unchanged pixels between them too). The pixels are busy until the
  // event comes. False when the connection is not the one the segment was
  // attached on.
  bool Put(::Window drawable, GC gc, const std::vector<gdi::Rect>& rects, int dx, int dy);
  // Returns once the server is done with the pixels.
  void Settle();
  bool busy() const { return busy_; }
  // The milliseconds since the last put, while its completion has not come.
  Millis Pending() const;
  bool Completes(const XEvent& event) const;
  void Forget() { busy_ = false; }  // its completion event came
  // Whether the server took the segment. It is not waited for when the
  // segment is made: the first put asks, when the answer has usually come by
  // itself; until then the segment counts as taken.
  bool Attached();

  // Beyond this many boxes a clip list is more work for the server than the
  // unchanged pixels between them, and its request grows long: the put then
  // sends their bounding box unclipped.
  static constexpr std::size_t kMaxClipBoxes = 4096;
  static gdi::Rect BoundingBox(const std::vector<gdi::Rect>& rects);

 private:
  SharedImage();
  bool Attach(Display* dpy, int width, int height, bool bitmapRows);
  static Bool IsOurCompletion(Display*, XEvent* event, XPointer self);

  Display* display_ = nullptr;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
  std::unique_ptr<ErrorTrap> attaching_;  // the attach's errors, until looked at
  unsigned int answered_ = 0;  // the question whose answer says the attach was handled
  bool busy_ = false;
  Millis putAt_ = 0;
  std::vector<XRectangle> clipBoxes_;  // kept from one put to the next
};

// The relays of a picture in a shared segment whose puts must not wait for
// the last one's completion. Where the server's answers come late (a slow
// link), the next frame would wait for them: once a completion has kept a
// frame waiting, each put copies what it sends into one of a few more
// segments of the same layout (relays) that the server is done with, and
// puts from there, so the picture itself is never busy. After three quick
// completions of relays in a row, puts go straight from the picture again
// and the relays are freed.
class RelaySet {
 public:
  RelaySet(int width, int height, bool bitmapRows);
  ~RelaySet();
  RelaySet(const RelaySet&) = delete;
  RelaySet& operator=(const RelaySet&) = delete;

  // Whether puts go through relays.
  bool active() const { return active_; }
  // Waits for `image` (the picture itself) to be read; a long wait turns
  // the relays on.
  void Settle(SharedImage* image);
  // A relay the server is done with (one more while there are fewer than the
  // most), else the one put from longest ago, once it is done with; null
  // when none can be had.
  SharedImage* Free();
  // Copies into `relay` what a put of `rects` makes the server read (the
  // rectangles, or their bounding box when it goes unclipped) from `source`,
  // rows of the relay's own layout.
  void CopyTo(SharedImage* relay, const char* source, const std::vector<gdi::Rect>& rects);
  // A relay's completion came `after` ms after its put.
  void Completed(Millis after);
  bool Owns(const SharedImage* image) const;

 private:
  int width_, height_;
  bool bitmapRows_;
  bool active_ = false;
  int quick_ = 0;
  std::vector<std::unique_ptr<SharedImage>> relays_;
};

// Shared memory for a width x height bitmap, or null (use ordinary memory).
// A put from it is one request, and the bitmap is busy until the server has
// read it; over a slow link its puts go through relays (RelaySet).
std::unique_ptr<gdi::BitmapMemory> AllocateSharedBitmap(int width, int height);

// Shows the rectangles `rects` of `memory` (bitmap coordinates) moved by
// (dx, dy) in `drawable` with XShmPutImage; false when `memory` is not shared
// memory of this connection (the caller then sends the pixels itself). The
// memory is busy until the server's completion event.
bool PutSharedPixels(gdi::BitmapMemory* memory, ::Window drawable, GC gc,
                     const std::vector<gdi::Rect>& rects, int dx, int dy);

// Takes the completion event of one of our puts off the event stream (the
// memory may be drawn on again); false for any other event.
bool HandleSharedMemoryEvent(const XEvent& event);

}  // namespace kelvane::user::x11
