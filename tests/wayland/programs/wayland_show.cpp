// wayland_show: a test program of the Wayland backend. It shows one frame of
// the clock, rendered by the scene code into a 32-bit bitmap as the snapshot
// tool renders it, in a toplevel window (and optionally an owned dialog), or
// full screen on every monitor, and prints every event it gets, one a line.
//
//   wayland_show [--covers [--clock-on-main]] [--dialog] [--size WxH] [--time YYYY-MM-DDTHH:MM:SS]
//                [--animate] [--frames N] [--stop-after N] [--remap-after N]
//                [--lock NAME]
//                [--cursor arrow|hidden] [--title TEXT]
//
// --covers: one cover per monitor, each showing the frame at its size; a
// monitor that comes gets one, one that goes takes its own with it.
// --clock-on-main: with --covers, only the main monitor's cover shows the
// frame and the others are black, as the saver's are ("clock NAME" names the
// monitor each time it is chosen again); when the main monitor changes, the
// clock's cover is moved there.
// --animate: a new frame every 100 ms while the compositor wants frames,
// showing only the tiles that changed; --frames N ends the program after N
// frames shown (with "frames N"); --stop-after N stops the animation after
// N frames and goes on showing the last one ("stopped ticks=T": the tick
// count its frame was drawn with).
// --remap-after N: after N frames shown, hides the first window and shows
// it again ("remapped").
// --lock NAME: claims the single-instance lock first; when another process
// holds it, prints "locked-out" and exits 0.
// Ends on a close request (exit 0) or a failure of the backend (its one line
// on standard error, exit 1).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/window_surface.h"
#include "platform/user/wayland/wayland_backend.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/state.h"
#include "scene/variant.h"

namespace {

using kelvane::user::backend::Event;
using kelvane::user::backend::Kind;
using kelvane::user::backend::NativeWindow;
using kelvane::user::backend::PixelSource;
using kelvane::user::backend::Rect;
using kelvane::user::backend::WindowRequest;
using kelvane::user::wayland::WaylandBackend;

struct Options {
  bool covers = false;
  bool clockOnMain = false;
  bool dialog = false;
  int width = 640, height = 480;
  bool timeGiven = false;
  std::tm time{};
  bool animate = false;
  long frames = 0;
  long stopAfter = 0;
  long remapAfter = 0;
  std::string lock;
  bool hiddenCursor = false;
  std::string title = "\xE3\x82\xB1\xE3\x83\xAB\xE3\x83\x99\xE3\x83\xBC\xE3\x83\xB3";  // the program's title
};

// What a window DC on one of the windows draws into: the backend's window.
// The drawing layer's BitBlt hands it just the rectangles that changed since
// the window last showed the frame.
class BackendSurface final : public kelvane::gdi::WindowSurface {
 public:
  BackendSurface(WaylandBackend* backend, NativeWindow id) : backend_(backend), id_(id) {}
  void GetSize(int* width, int* height) override {
    if (!backend_->GetSize(id_, width, height)) *width = *height = 0;
  }
  std::uint64_t WindowId() override { return id_; }
  bool Present(const kelvane::gdi::BitmapPixels& source,
               const std::vector<kelvane::gdi::Rect>& rects, int dstX, int dstY) override {
    changed_.clear();
    for (const kelvane::gdi::Rect& r : rects) changed_.push_back(Rect{r.x, r.y, r.width, r.height});
    shown = backend_->Present(
        id_, PixelSource{source.pixels, source.width, source.height, source.stride}, changed_,
        dstX, dstY);
    return shown;
  }
  // The program fills nothing on its windows.
  void FillRect(const kelvane::gdi::Rect&, std::uint32_t) override {}

  bool shown = false;  // what the last Present answered

 private:
  WaylandBackend* backend_;
  NativeWindow id_;
  std::vector<Rect> changed_;
};

// One window and the frame it shows.
struct Shown {
  NativeWindow id = 0;
  std::string monitor;  // covers: the monitor's name
  kelvane::SceneState scene;
  int width = 0, height = 0;  // of the rendered frame
  bool fresh = true;          // nothing of this frame shown yet
  bool reportedShown = false;
  bool black = false;         // shows black rather than the clock
  std::unique_ptr<BackendSurface> surface;
  HDC windowDC = nullptr;
};

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

bool ParseSize(const char* text, int* w, int* h) {
  return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0 && *w <= 16384 && *h <= 16384;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--covers") {
      o->covers = true;
    } else if (a == "--clock-on-main") {
      o->clockOnMain = true;
    } else if (a == "--dialog") {
      o->dialog = true;
    } else if (a == "--animate") {
      o->animate = true;
    } else if (a == "--size") {
      const char* v = next();
      if (!v || !ParseSize(v, &o->width, &o->height)) return false;
    } else if (a == "--time") {
      const char* v = next();
      if (!v || !strptime(v, "%Y-%m-%dT%H:%M:%S", &o->time)) return false;
      o->timeGiven = true;
    } else if (a == "--frames") {
      const char* v = next();
      if (!v) return false;
      o->frames = std::strtol(v, nullptr, 10);
    } else if (a == "--stop-after") {
      const char* v = next();
      if (!v) return false;
      o->stopAfter = std::strtol(v, nullptr, 10);
    } else if (a == "--remap-after") {
      const char* v = next();
      if (!v) return false;
      o->remapAfter = std::strtol(v, nullptr, 10);
    } else if (a == "--lock") {
      const char* v = next();
      if (!v) return false;
      o->lock = v;
    } else if (a == "--cursor") {
      const char* v = next();
      if (!v) return false;
      o->hiddenCursor = std::strcmp(v, "hidden") == 0;
    } else if (a == "--title") {
      const char* v = next();
      if (!v) return false;
      o->title = v;
    } else {
      return false;
    }
  }
  return true;
}

class Show {
 public:
  explicit Show(const Options& options) : options_(options) {}

  int Run() {
    std::string why;
    if (!backend_.Connect(&why)) {
      std::fprintf(stderr, "wayland_show: %s\n", why.c_str());
      return 1;
    }
    if (!options_.lock.empty() && !backend_.ClaimSingleInstance(options_.lock.c_str())) {
      Say("locked-out");
      return 0;
    }
    Say(std::string("connected layer-shell=") + (backend_.HasLayerShell() ? "yes" : "no") +
        " server-decorations=" + (backend_.HasServerDecorations() ? "yes" : "no"));
    SayDisplay();
    if (options_.covers) {
      MatchCovers();
    } else {
      NativeWindow main = Open(Kind::kTopLevel, 0, "", 0, 0, options_.width, options_.height);
      if (options_.dialog && main) Open(Kind::kDialog, main, "", 0, 0, 300, 120);
    }
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
      auto timeout = std::chrono::nanoseconds(-1);
      if (options_.animate) {
        auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
          Tick();
          nextTick += std::chrono::milliseconds(100);
          if (nextTick < now) nextTick = now + std::chrono::milliseconds(100);
        }
        timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(nextTick - now);
        if (timeout.count() < 0) timeout = std::chrono::nanoseconds(0);
      }
      backend_.Wait(timeout, [&](const Event& e) { Handle(e); });
      if (exitCode_ >= 0) break;
    }
    for (auto& [id, shown] : windows_) Release(*shown);
    windows_.clear();
    backend_.Disconnect();
    return exitCode_;
  }

 private:
  NativeWindow Open(Kind kind, NativeWindow parent, const std::string& monitor, int x, int y,
                    int width, int height) {
    WindowRequest want;
    want.kind = kind;
    want.parent = parent;
    want.x = x;
    want.y = y;
    want.width = width;
    want.height = height;
    want.title = kind == Kind::kDialog ? "dialog" : options_.title;
    want.className = "org.kelvane.Kelvane";
    NativeWindow id = backend_.Create(want);
    if (!id) {
      Say("create-failed");
      return 0;
    }
    auto shown = std::make_unique<Shown>();
    shown->id = id;
    shown->monitor = monitor;
    shown->black = options_.clockOnMain && monitor != clockOn_;
    shown->scene.variant = kind == Kind::kCover ? &kelvane::kSaverVariant : &kelvane::kWindowVariant;
    shown->surface = std::make_unique<BackendSurface>(&backend_, id);
    shown->windowDC = kelvane::gdi::CreateWindowDC(shown->surface.get());
    windows_[id] = std::move(shown);
    backend_.SetCursor(id, options_.hiddenCursor ? kelvane::user::backend::CursorShape::kHidden
                                                 : kelvane::user::backend::CursorShape::kArrow);
    backend_.Map(id, false);
    const char* kinds[] = {"toplevel", "dialog", "child", "foreign", "cover"};
    Say("created " + std::to_string(id) + " " + kinds[static_cast<int>(kind)] +
        (monitor.empty() ? "" : " " + monitor));
    return id;
  }

  void SayDisplay() {
    auto info = backend_.ReadDisplay();
    std::string line = "display " + std::to_string(info.screenWidth) + "x" +
                       std::to_string(info.screenHeight) + " dpi=" + std::to_string(info.dpi);
    for (const auto& m : info.monitors)
      line += " " + m.name + ":" + std::to_string(m.x) + "," + std::to_string(m.y) + "," +
              std::to_string(m.width) + "x" + std::to_string(m.height) + "@" +
              std::to_string(m.scale);
    Say(line);
  }

  // One cover on every monitor: new monitors get one.
  void MatchCovers() {
    auto info = backend_.ReadDisplay();
    for (const auto& m : info.monitors) {
      bool covered = false;
      for (auto& [id, shown] : windows_) covered = covered || shown->monitor == m.name;
      if (!covered) Open(Kind::kCover, 0, m.name, m.x, m.y, m.width, m.height);
    }
    Say("covers " + std::to_string(windows_.size()));
    if (options_.clockOnMain) PlaceClock(info.monitors.empty() ? "" : info.monitors.front().name);
  }

  // The clock on the main monitor's cover, black on the others: when the
  // main monitor changes, the clock's cover moves there and the black one
  // there moves to where the clock was ("moved ID NAME").
  void PlaceClock(const std::string& main) {
    if (main == clockOn_) return;
    clockOn_ = main;
    Say("clock " + main);
    Shown* clock = nullptr;
    Shown* there = nullptr;
    for (auto& [id, shown] : windows_) {
      if (!shown->black) clock = shown.get();
      if (shown->monitor == main) there = shown.get();
    }
    if (!clock) {
      // The clock's monitor went, or none was chosen yet: the cover there
      // shows it.
      if (!there) return;
      there->black = false;
      Redraw(*there);
      return;
    }
    if (clock == there) return;
    if (there) MoveTo(*there, clock->monitor);
    MoveTo(*clock, main);
  }

  void MoveTo(Shown& s, const std::string& monitor) {
    for (const auto& m : backend_.ReadDisplay().monitors) {
      if (m.name != monitor) continue;
      backend_.Configure(s.id, m.x, m.y, m.width, m.height);
      s.monitor = monitor;
      Say("moved " + std::to_string(s.id) + " " + monitor);
    }
  }

  void Close(NativeWindow id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    Release(*it->second);
    windows_.erase(it);
    backend_.Destroy(id);
  }

  // Everything of the window is to be shown again.
  void Redraw(Shown& s) {
    kelvane::gdi::ForgetShownPixels(s.id);
    s.fresh = true;
    s.reportedShown = false;
    if (backend_.FrameWanted(s.id)) Present(s);
  }

  // A frame of the window's size into its own bitmap, as the snapshot tool
  // renders one.
  void Render(Shown& s, int width, int height) {
    if (s.width != width || s.height != height || !s.scene.backBuffer) {
      kelvane::DestroyBackBuffer(s.scene);
      s.scene.screenWidth = width;
      s.scene.screenHeight = height;
      kelvane::CreateBackBuffer(s.scene, nullptr);
      s.width = width;
      s.height = height;
      s.fresh = true;
      kelvane::SetEngineSize(s.scene, width, height, s.scene.variant->resizeFactor);
    }
    if (s.black) {
      RECT all{0, 0, width, height};
      FillRect(s.scene.backBuffer, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      return;
    }
    std::tm time = options_.time;
    if (!options_.timeGiven) kelvane::SnapshotLocalTime(time);
    if (!options_.animate || options_.timeGiven) s.scene.lastSecond = time.tm_sec;
    kelvane::RenderFrameAt(s.scene, time);
  }

  void Release(Shown& s) {
    kelvane::DestroyBackBuffer(s.scene);
    DeleteDC(s.windowDC);
    kelvane::gdi::ForgetShownPixels(s.id);
  }

  void Present(Shown& s) {
    int width = 0, height = 0;
    if (!backend_.GetSize(s.id, &width, &height)) return;
    Render(s, width, height);
    s.surface->shown = false;
    BitBlt(s.windowDC, 0, 0, width, height, s.scene.backBuffer, 0, 0, SRCCOPY);
    if (!s.surface->shown) return;
    s.fresh = false;
    ++framesShown_;
    if (options_.animate) Say("frame " + std::to_string(s.id));
    if (!s.reportedShown) {
      s.reportedShown = true;
      Say("shown " + std::to_string(s.id) + " " + std::to_string(width) + "x" +
          std::to_string(height));
    }
    if (options_.stopAfter > 0 && framesShown_ >= options_.stopAfter && options_.animate) {
      options_.animate = false;
      Say("stopped ticks=" + std::to_string(static_cast<long>(s.scene.tickCount)));
    }
    if (options_.remapAfter > 0 && framesShown_ == options_.remapAfter) {
      backend_.Unmap(s.id);
      backend_.Map(s.id, false);
      Say("remapped");
    }
    if (options_.frames > 0 && framesShown_ >= options_.frames) {
      Say("frames " + std::to_string(framesShown_));
      exitCode_ = 0;
    }
  }

  void Tick() {
    for (auto& [id, s] : windows_) {
      if (!backend_.FrameWanted(id)) continue;
      kelvane::AdvanceTick(s->scene);
      Present(*s);
    }
  }

  static std::string Where(const Event& e) {
    return std::to_string(e.x) + "," + std::to_string(e.y) + " root " + std::to_string(e.rootX) +
           "," + std::to_string(e.rootY);
  }

  void Handle(const Event& e) {
    using T = Event::Type;
    const std::string id = std::to_string(e.window);
    char key[64];
    switch (e.type) {
      case T::kConfigured: {
        Say("configured " + id + " " + std::to_string(e.width) + "x" + std::to_string(e.height));
        auto it = windows_.find(e.window);
        if (it == windows_.end()) break;
        // A new size is drawn at once when a frame is wanted.
        it->second->reportedShown = false;
        if (backend_.FrameWanted(e.window)) Present(*it->second);
        break;
      }
      case T::kMapped: Say("mapped " + id); break;
      case T::kExposed: {
        Say("exposed " + id + " " + std::to_string(e.width) + "x" + std::to_string(e.height));
        auto it = windows_.find(e.window);
        if (it != windows_.end()) Redraw(*it->second);
        break;
      }
      case T::kUnmapped: Say("unmapped " + id); break;
      case T::kCloseRequested:
        Say("close " + id);
        exitCode_ = 0;
        break;
      case T::kFocusIn: Say("focus-in " + id); break;
      case T::kFocusOut: Say("focus-out " + id); break;
      case T::kKeyDown:
      case T::kKeyUp:
        std::snprintf(key, sizeof key, " vk=0x%02X char=0x%02X mods=%u", e.virtualKey,
                      static_cast<unsigned char>(e.character), e.modifiers);
        Say(std::string(e.type == T::kKeyDown ? "key-down " : "key-up ") + id + key);
        break;
      case T::kButtonDown:
      case T::kButtonUp:
        Say(std::string(e.type == T::kButtonDown ? "button-down " : "button-up ") + id + " " +
            std::to_string(e.button) + " " + Where(e));
        break;
      case T::kMotion: Say("motion " + id + " " + Where(e)); break;
      case T::kEnter: Say("enter " + id + " " + Where(e)); break;
      case T::kLeave: Say("leave " + id); break;
      case T::kGrabLost: Say("grab-lost " + id); break;
      case T::kCoveredWhole: Say("covered " + id); break;
      case T::kUncovered: Say("uncovered " + id); break;
      case T::kHostGone:
        Say("host-gone " + id);
        Close(e.window);
        Say("covers " + std::to_string(windows_.size()));
        break;
      case T::kDisplayChanged:
        SayDisplay();
        if (options_.covers) MatchCovers();
        break;
      case T::kFrameWanted: {
        // A still frame is shown once for each size; animated ones come with
        // the ticks, the first one at once.
        auto it = windows_.find(e.window);
        if (it == windows_.end()) break;
        Shown& s = *it->second;
        if (options_.animate ? s.fresh : !s.reportedShown) Present(s);
        break;
      }
      case T::kConnectionLost:
        std::fprintf(stderr, "wayland_show: %s\n", e.text.c_str());
        exitCode_ = 1;
        break;
      default:
        break;
    }
  }

  Options options_;
  WaylandBackend backend_;
  std::map<NativeWindow, std::unique_ptr<Shown>> windows_;
  std::string clockOn_;  // --clock-on-main: the monitor the clock is on
  long framesShown_ = 0;
  int exitCode_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: wayland_show [--covers [--clock-on-main]] [--dialog] [--size WxH] [--time T]\n"
                 "                    [--animate] [--frames N] [--stop-after N] [--remap-after N]\n"
                 "                    [--lock NAME]"
                 " [--cursor arrow|hidden] [--title TEXT]\n");
    return 2;
  }
  return Show(options).Run();
}
