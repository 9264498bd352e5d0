/*
 * Runs a private X server for a test and gives the test Xlib tools to look at what programs draw
 * and set on it. The server's constructor spawns the process and waits on a pipe for the display
 * number; a display name is stored only after that succeeds, and connections, spawned programs and
 * cleanup all depend on it. The fixture opens one connection after the server is up and closes it
 * before the server goes. The window and property helpers work under an error trap, so a window
 * that vanishes between two requests gives an empty result instead of ending the test program.
 * Screenshots are read from the root window and brought to one pixel format, so they compare alike
 * on screens of different depths.
 */
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace kelvane::test {

namespace {

// Collects the server's output until a newline, since the number may arrive in pieces: "1" then
// "2\n" gives "12". Timeout, end of file and a read error all give an empty string.
std::string ReadDisplayNumber(int fd, std::chrono::milliseconds timeout) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The time left is worked out again on each pass, so interrupted polls and partial reads use
    // up one common deadline instead of restarting it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return "";
    char buf[32];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    text.append(buf, static_cast<size_t>(n));
    if (text.find('\n') != std::string::npos) {
      text.resize(text.find('\n'));
      return text;
    }
  }
}

// Xorg's configuration for one screen on the dummy driver, without input
// devices; its path, or empty.
std::string WriteDummyConfig(const XvfbOptions& options) {
  char path[] = "/tmp/kelvane-xorg-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  std::string text =
      "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n"
      "  Option \"AutoEnableDevices\" \"false\"\nEndSection\n"
      "Section \"Device\"\n  Identifier \"card\"\n  Driver \"dummy\"\n  VideoRam 262144\n"
      "EndSection\n"
      "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0 - 1000.0\n"
      "  VertRefresh 5.0 - 200.0\n  Option \"DPMS\" \"true\"\nEndSection\n"
      "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"card\"\n  Monitor \"monitor\"\n"
      "  DefaultDepth " + std::to_string(options.depth) + "\n  SubSection \"Display\"\n    Depth " +
      std::to_string(options.depth) + "\n    Virtual " + std::to_string(options.width) + " " +
      std::to_string(options.height) + "\n  EndSubSection\nEndSection\n";
  // A short write counts as a failure too, as the server would otherwise read a truncated
  // configuration; the file is then removed here because the caller never learns its path.
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) {
    unlink(path);
    return {};
  }
  return path;
}

}  // namespace

// Every failure leaves display_ empty and puts the reason in error_, which is how ok() tells the
// two outcomes apart.
XvfbServer::XvfbServer(const XvfbOptions& options) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  // The write end stays open across exec: the server writes its display
  // number there once it accepts connections.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // -displayfd makes the server pick a free number itself, so tests running side by side need not
  // agree on one. -noreset keeps the server's state when its last client disconnects, for instance
  // between two programs of one test.
  std::vector<std::string> args = {"-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                   "-noreset"};
  std::string program = "/usr/bin/Xvfb";
  if (options.xorgDummy) {
    configPath_ = WriteDummyConfig(options);
    program = "/usr/lib/xorg/Xorg";
    for (const char* a : {"-config", configPath_.c_str(), "-logfile", "/dev/null", "-novtswitch",
                          "-sharevts", "+extension", "DPMS"})
      args.push_back(a);
    // Checked before spawning, so that a machine without these gives a plain reason, which the
    // fixture turns into a skip. A configuration file already written is removed by the
    // destructor.
    if (configPath_.empty() || access(program.c_str(), X_OK) != 0 || geteuid() != 0) {
      error_ = "Xorg with the dummy driver needs root, /usr/lib/xorg/Xorg and a configuration";
      close(fds[0]);
      close(fds[1]);
      return;
    }
  } else {
    for (const char* a : {"-screen", "0"}) args.push_back(a);
    // Xvfb takes the screen as one argument, 1024x768x24 with the default options.
    args.push_back(std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                   std::to_string(options.depth));
  }
  for (const auto& a : options.extraArgs) args.push_back(a);
  server_ = ChildProcess::Spawn(program, args);
  // The parent's copy of the write end has to go before the read: while it is open, a server that
  // dies early would never cause end of file, and the wait would last the full ten seconds.
  close(fds[1]);
  if (!server_.started()) {
    error_ = server_.error();
    close(fds[0]);
    return;
  }
  std::string number = ReadDisplayNumber(fds[0], std::chrono::seconds(10));
  close(fds[0]);
  if (number.empty()) {
    // The message is put together before Kill, so it describes the state the server reached by
    // itself.
    error_ = program + " did not report a display (" + server_.Describe() +
             "): " + server_.Stderr();
    server_.Kill();
    return;
  }
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  Stop();
  if (!configPath_.empty()) unlink(configPath_.c_str());
  // A server that was killed (by a test, or after it would not stop) leaves
  // its lock and its socket in /tmp: taken away unless another server holds
  // the display by now (its lock then names it).
  if (!display_.empty() && server_.started() && server_.Exited() && server_.termSignal() != 0) {
    const std::string n = display_.substr(1);
    const std::string lock = "/tmp/.X" + n + "-lock";
    std::ifstream in(lock);
    long holder = 0;
    in >> holder;
    // A missing lock, one without a readable number, or one naming our own process means that no
    // other server has claimed the display. Any other process id leaves both files alone.
    if (!in.is_open() || holder == 0 || holder == server_.pid()) {
      unlink(lock.c_str());
      unlink(("/tmp/.X11-unix/X" + n).c_str());
    }
  }
}

Display* XvfbServer::Connect() const {
  if (display_.empty()) return nullptr;
  return XOpenDisplay(display_.c_str());
}

// SIGTERM comes first because a server that ends in an orderly way removes its own lock and
// socket; after three seconds it is killed, and the destructor does that cleanup. The display name
// is kept, so display() still answers afterwards.
void XvfbServer::Stop() {
  if (!server_.started() || server_.Exited()) return;
  server_.Signal(SIGTERM);
  if (!server_.Wait(std::chrono::seconds(3))) server_.Kill();
}

void XvfbTest::SetUp() {
  const XvfbOptions options = ServerOptions();
  server_ = std::make_unique<XvfbServer>(options);
  // Only the Xorg variant may skip. The skip and the fatal assertions return from SetUp at once,
  // so x_ stays null and TearDown has no connection to close.
  if (!server_->ok() && options.xorgDummy) GTEST_SKIP() << server_->error();
  ASSERT_TRUE(server_->ok()) << server_->error();
  x_ = server_->Connect();
  ASSERT_NE(x_, nullptr) << "cannot connect to " << server_->display();
}

void XvfbTest::TearDown() {
  if (x_) XCloseDisplay(x_);
  // The connection is closed while the server still runs, since Xlib ends the process on a lost
  // connection. After StopServer the pointer is already null and the close is passed over.
  x_ = nullptr;
  server_.reset();
}

void XvfbTest::StopServer() {
  if (x_) XCloseDisplay(x_);
  x_ = nullptr;
  server_->Stop();
}

ChildProcess XvfbTest::Run(const std::string& program, const std::vector<std::string>& args,
                           SpawnOptions options) {
  // A display set by the caller wins. The options were taken by value, so filling in the default
  // does not change the caller's object.
  if (options.display.empty()) options.display = server_->display();
  return ChildProcess::Spawn(BuiltProgram(program), args, options);
}

ChildProcess XvfbTest::Start(const std::string& program, const std::vector<std::string>& args,
                             SpawnOptions options) {
  ChildProcess child = Run(program, args, options);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value; the child is returned even when it did not start.
  EXPECT_TRUE(child.started()) << child.error();
  return child;
}

// ---- Errors ----

namespace {
// An Xlib error handler receives no user data, so the count lives outside the trap object. The
// handler ignores which connection the error came from.
thread_local int g_trappedErrors = 0;
int CountError(Display*, XErrorEvent*) {
  ++g_trappedErrors;
  return 0;
}
}  // namespace

XErrorTrap::XErrorTrap(Display* dpy) : dpy_(dpy) {
  // Flushes out errors of earlier requests while the old handler is still installed, so they are
  // not counted as the trap's own.
  XSync(dpy_, False);
  // Each new trap restarts the thread's count, and the property readers, window searches and
  // Describe create one. Read errors() before calling those inside an outer trap.
  g_trappedErrors = 0;
  previous_ = reinterpret_cast<void*>(XSetErrorHandler(CountError));
}

XErrorTrap::~XErrorTrap() {
  // Requests are buffered and errors come back later, so the sync must precede restoring the
  // handler; otherwise an error from inside the scope would reach the previous one. Traps have to
  // end in the reverse order of their creation.
  XSync(dpy_, False);
  XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
}

int XErrorTrap::errors() const {
  // Waits until the server has dealt with everything sent so far, so the count includes the latest
  // request.
  XSync(dpy_, False);
  return g_trappedErrors;
}

// ---- Properties ----

namespace {

struct RawProperty {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  std::vector<unsigned char> bytes;  // count * (format / 8) bytes, as longs for 32
  bool found = false;
};

// Reads a property of any type and leaves the interpretation to the callers. A property that does
// not exist comes back with type None, and a bad window makes the call fail; both leave found
// false.
RawProperty ReadProperty(Display* dpy, Window w, const char* name) {
  RawProperty out;
  XErrorTrap trap(dpy);
  Atom atom = XInternAtom(dpy, name, False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so 1 << 20 allows up to 4 MiB of property data.
  if (XGetWindowProperty(dpy, w, atom, 0, 1 << 20, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      type != None) {
    out.found = true;
    out.type = type;
    out.format = format;
    out.count = count;
    // Xlib delivers format 32 as an array of C long, whatever its size: three values take 24 bytes
    // where long has 8, not 12.
    size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    if (data) out.bytes.assign(data, data + count * unit);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

std::string StringProperty(Display* dpy, Window w, const char* property, bool* found) {
  RawProperty p = ReadProperty(dpy, w, property);
  // Set before the format check, so a property that exists in another format reports found as true
  // along with an empty string.
  if (found) *found = p.found;
  if (!p.found || p.format != 8) return "";
  return std::string(p.bytes.begin(), p.bytes.end());
}

// The property's type is not checked, only its format, which is why lists of atoms can be read
// through here as well.
std::vector<long> CardinalProperty(Display* dpy, Window w, const char* property) {
  RawProperty p = ReadProperty(dpy, w, property);
  std::vector<long> out;
  if (!p.found || p.format != 32) return out;
  const long* values = reinterpret_cast<const long*>(p.bytes.data());
  out.assign(values, values + p.count);
  return out;
}

std::vector<std::string> AtomListProperty(Display* dpy, Window w, const char* property) {
  std::vector<std::string> out;
  for (long a : CardinalProperty(dpy, w, property)) {
    char* name = XGetAtomName(dpy, static_cast<Atom>(a));
    if (name) {
      out.emplace_back(name);
      XFree(name);
    }
  }
  return out;
}

// The property holds two strings, each ended by a NUL. For "app\0App\0" the first NUL is at 3, the
// rest is "App\0", and dropping its last byte gives (app, App). Without any NUL the whole value is
// the instance and the class is empty.
std::pair<std::string, std::string> WmClass(Display* dpy, Window w) {
  std::string raw = StringProperty(dpy, w, "WM_CLASS");
  size_t nul = raw.find('\0');
  if (nul == std::string::npos) return {raw, ""};
  std::string instance = raw.substr(0, nul);
  std::string cls = raw.substr(nul + 1);
  if (!cls.empty() && cls.back() == '\0') cls.pop_back();
  return {instance, cls};
}

Window ChildOfClass(Display* dpy, Window parent, const std::string& className) {
  Window root, up, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(dpy, parent, &root, &up, &children, &count)) {
    for (unsigned i = 0; i < count; ++i)
      if (WmClass(dpy, children[i]).second == className) found = children[i];
    if (children) XFree(children);
  }
  return found;
}

// Events of other types are thrown away as well, so a caller that needs them must read them first.
// Map events arrive only if the caller selected them on this connection beforehand.
int DrainMapNotifies(Display* dpy) {
  XSync(dpy, False);
  int maps = 0;
  while (XPending(dpy)) {
    XEvent e;
    XNextEvent(dpy, &e);
    maps += e.type == MapNotify;
  }
  return maps;
}

// ---- Finding windows ----

namespace {

void Walk(Display* dpy, Window w, const std::string& className, std::vector<Window>* out) {
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  // A window destroyed since its parent was listed ends only this branch. The error it raises is
  // caught by the trap that WindowsOfClass holds.
  if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return;
  // Copied so that Xlib's list can be freed before the recursion. Matches are added parent first,
  // then its descendants.
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  for (Window c : list) {
    if (WmClass(dpy, c).second == className) out->push_back(c);
    Walk(dpy, c, className, out);
  }
}

}  // namespace

std::vector<Window> WindowsOfClass(Display* dpy, const std::string& className) {
  std::vector<Window> out;
  XErrorTrap trap(dpy);
  Walk(dpy, DefaultRootWindow(dpy), className, &out);
  return out;
}

FoundWindow Describe(Display* dpy, Window w) {
  FoundWindow f;
  XErrorTrap trap(dpy);
  XWindowAttributes attrs;
  // On failure the id stays 0, which callers such as Capture test for.
  if (!XGetWindowAttributes(dpy, w, &attrs)) return f;
  f.id = w;
  f.width = attrs.width;
  f.height = attrs.height;
  // Viewable means that the window and all its ancestors are mapped, so a window inside an
  // unmapped frame does not count.
  f.mapped = attrs.map_state == IsViewable;
  Window child;
  // Attributes give a position relative to the parent, which may be a window manager's frame.
  // Translating the window's origin gives root coordinates: a window at 4,20 in a frame at 100,50
  // yields 104,70.
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &f.x, &f.y, &child);
  return f;
}

Window WaitForWindow(Display* dpy, const std::string& className,
                     std::chrono::milliseconds timeout, bool mapped) {
  Window found = 0;
  WaitUntil(
      [&] {
        // The tree is searched afresh on each check, so windows created during the wait are seen.
        for (Window w : WindowsOfClass(dpy, className)) {
          if (!mapped || Describe(dpy, w).mapped) {
            found = w;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

void SendDeleteWindow(Display* dpy, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, whatever events
  // it has selected.
  XSendEvent(dpy, w, False, NoEventMask, &e);
  // No reply is awaited, so without the flush the message could stay in the output buffer.
  XFlush(dpy);
}

// ---- Screenshots ----

std::uint32_t Screenshot::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
  // Rows are stored one after another: at width 100, the pixel (3, 2) is at index 203.
  return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

int Screenshot::CountColour(std::uint32_t rgb) const {
  int n = 0;
  // The whole word is compared, so the top byte of rgb must be 0, as in captured pixels.
  for (auto p : pixels) n += p == rgb;
  return n;
}

int Screenshot::CountNotBlack() const {
  int n = 0;
  for (auto p : pixels) n += p != 0;
  return n;
}

int Screenshot::Differences(const Screenshot& other) const {
  // Screenshots of unequal size count as different in every pixel of this one.
  if (other.width != width || other.height != height) return width * height;
  int n = 0;
  for (size_t i = 0; i < pixels.size(); ++i) n += pixels[i] != other.pixels[i];
  return n;
}

bool Screenshot::WritePpm(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (auto p : pixels) {
    // Each cast keeps the low byte, so 0x00112233 is written as 11 22 33, the red, green, blue
    // order PPM expects.
    unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                            static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  return std::fclose(f) == 0;
}

namespace {

// Pixels as 0x00RRGGBB: a 24-bit TrueColor image as it is, any other through
// the screen's colormap (an 8-bit PseudoColor screen's cells, a 16-bit
// screen's channels widened).
Screenshot FromImage(Display* dpy, XImage* image, int width, int height) {
  Screenshot s;
  // A failed capture arrives as a null image and becomes an empty 0 by 0 screenshot. Any other
  // image is owned, and destroyed, by this function.
  if (!image) return s;
  s.width = width;
  s.height = height;
  s.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const bool direct = image->depth == 24;
  // XQueryColor is a round trip to the server, so each distinct pixel value is asked for once and
  // then remembered.
  std::map<unsigned long, std::uint32_t> colours;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      std::uint32_t rgb = static_cast<std::uint32_t>(pixel) & 0x00FFFFFFu;
      if (!direct) {
        auto it = colours.find(pixel);
        if (it == colours.end()) {
          XColor c{};
          c.pixel = pixel;
          XQueryColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c);
          // Colormap channels have 16 bits, of which the high byte is kept: red 0xFFFF, green
          // 0x8080 and blue 0 become 0x00FF8000.
          it = colours.emplace(pixel, (static_cast<std::uint32_t>(c.red >> 8) << 16) |
                                          (static_cast<std::uint32_t>(c.green >> 8) << 8) |
                                          static_cast<std::uint32_t>(c.blue >> 8))
                   .first;
        }
        rgb = it->second;
      }
      s.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = rgb;
    }
  XDestroyImage(image);
  return s;
}

}  // namespace

Screenshot Capture(Display* dpy, Window w) {
  // Read from the root, so what is seen is what is on the screen (children
  // and windows stacked above included).
  FoundWindow f = Describe(dpy, w);
  if (f.id == 0 || f.width <= 0 || f.height <= 0) return {};
  XErrorTrap trap(dpy);
  // The server refuses an area that reaches beyond the root. The trap absorbs that error, and the
  // null image gives an empty screenshot.
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), f.x, f.y,
                            static_cast<unsigned>(f.width), static_cast<unsigned>(f.height),
                            AllPlanes, ZPixmap);
  return FromImage(dpy, image, f.width, f.height);
}

Screenshot CaptureRoot(Display* dpy) {
  // The root's size now (the screen may have been resized since the
  // connection opened).
  Window root;
  int x, y;
  unsigned int uw = 0, uh = 0, border, depth;
  XGetGeometry(dpy, DefaultRootWindow(dpy), &root, &x, &y, &uw, &uh, &border, &depth);
  int w = static_cast<int>(uw), h = static_cast<int>(uh);
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  return FromImage(dpy, image, w, h);
}

// ---- RandR ----

void SetMonitor(Display* dpy, const char* name, int x, int y, int width, int height,
                bool primary, bool takesOutput) {
  Window root = DefaultRootWindow(dpy);
  XRRScreenResources* resources = takesOutput ? XRRGetScreenResources(dpy, root) : nullptr;
  // One output at most is claimed; without takesOutput, or when the screen has none, the monitor
  // is made with no output.
  int outputs = resources && resources->noutput > 0 ? 1 : 0;
  XRRMonitorInfo* monitor = XRRAllocateMonitor(dpy, outputs);
  monitor->name = XInternAtom(dpy, name, False);
  monitor->primary = primary;
  monitor->x = x;
  monitor->y = y;
  monitor->width = width;
  monitor->height = height;
  // The physical size is in millimetres; a quarter of the pixels gives about 102 dpi, so 1920
  // pixels become 480 mm.
  monitor->mwidth = width / 4;
  monitor->mheight = height / 4;
  if (outputs) monitor->outputs[0] = resources->outputs[0];
  XRRSetMonitor(dpy, root, monitor);
  XRRFreeMonitors(monitor);
  if (resources) XRRFreeScreenResources(resources);
  // Makes sure the server has handled the change before returning, so programs started next find
  // the monitor.
  XSync(dpy, False);
}

// Each failure text has a fixed prefix, so a non-zero exit with nothing on standard error still
// differs from success.
std::string RunXrandr(const std::string& display, const std::vector<std::string>& args) {
  SpawnOptions options;
  options.display = display;
  ChildProcess tool = ChildProcess::Spawn("/usr/bin/xrandr", args, options);
  if (!tool.started()) return "xrandr: " + tool.error();
  if (!tool.Wait(std::chrono::seconds(10))) return "xrandr did not finish";
  if (tool.exitCode() != 0) return "xrandr " + tool.Describe() + ": " + tool.Stderr();
  return "";
}

std::string SetScreenSize(const std::string& display, int width, int height) {
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> set = {"--output", "screen", "--mode", size, "--fb", size};
  // This fails when the output lacks the mode, so its complaint is dropped and the mode is added
  // before the same command is tried again.
  if (RunXrandr(display, set).empty()) return "";
  std::string w = std::to_string(width), h = std::to_string(height);
  // Only the name and the two visible sizes are filled in, the clock and the other timings being
  // 0: 800x600 gives 0 800 0 0 0 600 0 0 0 after the name.
  std::string made = RunXrandr(display, {"--newmode", size, "0", w, "0", "0", "0", h, "0", "0", "0"});
  if (!made.empty()) return made;
  if (std::string added = RunXrandr(display, {"--addmode", "screen", size}); !added.empty())
    return added;
  return RunXrandr(display, set);
}

void PaintDesktop(Display* dpy, std::uint32_t rgb) {
  Window root = DefaultRootWindow(dpy);
  XSetWindowBackground(dpy, root, rgb);  // 24-bit TrueColor: the pixel is the colour
  // Setting a background does not repaint what is already shown; the clear does. The sync then
  // lets a capture made over another connection see the new colour.
  XClearWindow(dpy, root);
  XSync(dpy, False);
}

}  // namespace kelvane::test
