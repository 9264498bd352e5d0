/*
 * Plays the window system from plain memory: calls change a map of windows, add a line to a log
 * the test can read, and queue the events a real system would send. Those events and the ones a
 * test posts share one queue, which is handed over by Wait and not from inside the call that made
 * them. The backend made last registers itself as the current one, so a test can reach an instance
 * it did not create.
 */
#include "tests/support/test_backend.h"

#include <algorithm>
#include <thread>

namespace kelvane::test {

namespace {

TestBackend* g_current = nullptr;
int g_made = 0;

std::string Id(backend::NativeWindow window) { return std::to_string(window); }

}  // namespace

// Serials count from 1 within the process, so a test can tell a new backend from the one before
// it.
TestBackend::TestBackend() : serial(++g_made) { g_current = this; }

TestBackend::~TestBackend() {
  // Only its own registration is cleared: if a newer backend was made before this one went away,
  // that one stays current.
  if (g_current == this) g_current = nullptr;
}

// Needs a living registered backend, as the pointer is dereferenced unchecked.
TestBackend& TestBackend::Current() { return *g_current; }

bool TestBackend::Connect(std::string*) { return true; }

void TestBackend::Disconnect() {
  // The call log and the id counter stay, so ids from before a disconnect are not given out again.
  windows_.clear();
  events_.clear();
}

backend::DisplayInfo TestBackend::ReadDisplay() {
  backend::DisplayInfo info;
  info.screenWidth = 1920;
  info.screenHeight = 1080;
  info.monitors.push_back({0, 0, 1920, 1080, "TEST-1", 1});
  return info;
}

backend::NativeWindow TestBackend::Create(const backend::WindowRequest& want) {
  // 0 stands for failure. A refused window uses up no id and leaves no line in the log.
  if (refuseCreate) return 0;
  // A child or dialog naming a parent that does not exist is refused; a parent of 0 passes, and
  // other kinds are not checked.
  if ((want.kind == backend::Kind::kChild || want.kind == backend::Kind::kDialog) &&
      want.parent && !windows_.count(want.parent))
    return 0;
  // Ids start at 0x100 and the log writes them in decimal, so the first window reads "create 256".
  backend::NativeWindow id = next_++;
  windows_[id].want = want;
  windows_[id].title = want.title;
  Note("create " + Id(id));
  return id;
}

void TestBackend::Configure(backend::NativeWindow window, int x, int y, int width, int height) {
  Window* w = find(window);
  if (!w) return;
  w->want.x = x;
  w->want.y = y;
  w->want.width = width;
  w->want.height = height;
  Note("configure " + Id(window) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
       std::to_string(width) + " " + std::to_string(height));
  // Sent on every call, also when nothing changed. The event carries the size only; its x and y
  // stay 0.
  Emit(backend::Event::Type::kConfigured, window, 0, 0, width, height);
}

void TestBackend::Map(backend::NativeWindow window, bool iconic) {
  Window* w = find(window);
  if (!w) return;
  if (iconic) {
    w->iconic = true;
    Note("iconify " + Id(window));
    Emit(backend::Event::Type::kIconified, window);
    return;
  }
  // A window that was mapped before it was iconified gets just kRestored, with no "map" line. One
  // first mapped as iconic goes on from here to kMapped and kExposed.
  if (w->iconic) {
    w->iconic = false;
    Emit(backend::Event::Type::kRestored, window);
  }
  if (w->mapped) return;
  w->mapped = true;
  Note("map " + Id(window));
  Emit(backend::Event::Type::kMapped, window);
  Emit(backend::Event::Type::kExposed, window, 0, 0, w->want.width, w->want.height);
}

void TestBackend::Unmap(backend::NativeWindow window) {
  Window* w = find(window);
  if (!w || !w->mapped) return;
  w->mapped = false;
  Note("unmap " + Id(window));
  Emit(backend::Event::Type::kUnmapped, window);
}

void TestBackend::Destroy(backend::NativeWindow window) {
  // Destroying an unknown or already destroyed window does nothing and is not logged.
  if (!windows_.erase(window)) return;
  Note("destroy " + Id(window));
  // Nothing is handed over for a window that is gone.
  events_.erase(std::remove_if(events_.begin(), events_.end(),
                               [&](const backend::Event& e) { return e.window == window; }),
                events_.end());
}

void TestBackend::SetTitle(backend::NativeWindow window, const std::string& utf8) {
  if (Window* w = find(window)) w->title = utf8;
  // Logged even when the window is unknown, unlike Map or Configure.
  Note("title " + Id(window) + " " + utf8);
}

bool TestBackend::GrabInput(backend::NativeWindow, int) { return true; }
void TestBackend::ReleaseInput() {}
void TestBackend::RememberFocus() {}
void TestBackend::RestoreFocus() {}
bool TestBackend::ClaimSingleInstance(const char*) { return true; }
bool TestBackend::DisplayAsleep() { return asleep; }

bool TestBackend::FrameWanted(backend::NativeWindow window) const {
  auto it = windows_.find(window);
  // An unknown window counts as wanting frames, so only an explicit frameWanted of false holds
  // them back.
  return it == windows_.end() || it->second.frameWanted;
}

bool TestBackend::HostHidden(backend::NativeWindow window) {
  Window* w = find(window);
  return w && w->hostHidden;
}

void TestBackend::SetCursor(backend::NativeWindow window, backend::CursorShape shape) {
  if (Window* w = find(window)) w->cursor = shape;
}

std::unique_ptr<gdi::BitmapMemory> TestBackend::AllocateBitmap(int, int) { return nullptr; }

bool TestBackend::Present(backend::NativeWindow window, const backend::PixelSource&,
                          const std::vector<backend::Rect>& changed, int, int) {
  Window* w = find(window);
  // Without a changed rectangle nothing counts as presented, so presents tells how often there was
  // something to show.
  if (!w || changed.empty()) return false;
  ++w->presents;
  return true;
}

void TestBackend::Wait(std::chrono::nanoseconds timeout,
                       const std::function<void(const backend::Event&)>& deliver) {
  ++waits;
  // Runs before the queue is checked, so an event it posts is delivered by this same Wait.
  if (onWait) onWait();
  // Zero means do not sleep and a negative timeout means no limit: 5 ms sleeps 5, while 1 s or -1
  // sleeps 20. After a sleep the call returns without delivering.
  if (events_.empty() && timeout != std::chrono::nanoseconds(0)) {
    auto sleep = timeout < std::chrono::nanoseconds(0)
                     ? std::chrono::nanoseconds(kLongestWait)
                     : std::min<std::chrono::nanoseconds>(timeout, kLongestWait);
    std::this_thread::sleep_for(sleep);
    return;
  }
  // What comes while these are handled waits for the next Wait.
  std::deque<backend::Event> now;
  // Handlers may call back into the backend and queue more events; swapping first keeps that from
  // changing the deque being walked.
  now.swap(events_);
  for (const backend::Event& e : now) deliver(e);
}

void TestBackend::Post(const backend::Event& event) { events_.push_back(event); }

TestBackend::Window* TestBackend::find(backend::NativeWindow window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

void TestBackend::Emit(backend::Event::Type type, backend::NativeWindow window, int x, int y,
                       int width, int height) {
  backend::Event e;
  e.type = type;
  e.window = window;
  e.x = x;
  e.y = y;
  e.width = width;
  e.height = height;
  events_.push_back(e);
}

}  // namespace kelvane::test
