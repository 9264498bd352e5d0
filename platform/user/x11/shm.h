// Back buffers in MIT-SHM memory: a bitmap made compatible with a window DC
// lives in a shared segment when the server can read it there, so showing it
// is one XShmPutImage with no copy on the client side. Without the extension,
// when the server refuses the segment, with another pixel format or when
// switched off (kelvane::user::kNoSharedMemoryVariable), bitmaps get ordinary
// memory and are shown with XPutImage.
#pragma once

#include <X11/Xlib.h>

#include <memory>

#include "platform/gdi/window_surface.h"

namespace kelvane::user::x11 {

// Shared memory for a width x height bitmap, or null (use ordinary memory).
std::unique_ptr<gdi::BitmapMemory> AllocateSharedBitmap(int width, int height);

// Shows w x h pixels of `memory` from its (srcX, srcY) at (dstX, dstY) of
// `drawable` with XShmPutImage; false when `memory` is not shared memory of
// this connection (the caller then sends the pixels itself). The memory is
// busy until the server's completion event.
bool PutSharedPixels(gdi::BitmapMemory* memory, ::Window drawable, GC gc, int srcX,
                     int srcY, int dstX, int dstY, int w, int h);

// Takes the completion event of one of our puts off the event stream (the
// memory may be drawn on again); false for any other event.
bool HandleSharedMemoryEvent(const XEvent& event);

}  // namespace kelvane::user::x11
