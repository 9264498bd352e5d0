// The choice between the X11 and the Wayland backend, with backends that
// only say which they are and whether they connect.
#include "platform/user/backend_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane::user::backend {
namespace {

// Connect is the one override with an effect the test observes; the others are inert and exist to
// make the class concrete. The call counter belongs to the caller, so it can still be read after a
// refused backend has been destroyed.
class FakeBackend final : public Backend {
 public:
  FakeBackend(std::string name, bool connects, int* connects_asked)
      : name_(std::move(name)), connects_(connects), asked_(connects_asked) {}
  const std::string& name() const { return name_; }

  // Fills whyNot only on refusal. The text is fixed, not built from the environment, so rows where
  // Wayland refuses use wayland-9 to match it.
  bool Connect(std::string* whyNot) override {
    ++*asked_;
    if (!connects_) *whyNot = "cannot connect to the Wayland compositor wayland-9: refused";
    return connects_;
  }
  void Disconnect() override {}
  DisplayInfo ReadDisplay() override { return {}; }
  NativeWindow Create(const WindowRequest&) override { return 0; }
  void Configure(NativeWindow, int, int, int, int) override {}
  void Map(NativeWindow, bool) override {}
  void Unmap(NativeWindow) override {}
  void Destroy(NativeWindow) override {}
  void SetTitle(NativeWindow, const std::string&) override {}
  bool GrabInput(NativeWindow, int) override { return false; }
  void ReleaseInput() override {}
  void RememberFocus() override {}
  void RestoreFocus() override {}
  bool ClaimSingleInstance(const char*) override { return true; }
  bool DisplayAsleep() override { return false; }
  void SetCursor(NativeWindow, CursorShape) override {}
  std::unique_ptr<gdi::BitmapMemory> AllocateBitmap(int, int) override { return nullptr; }
  bool Present(NativeWindow, const PixelSource&, const std::vector<Rect>&, int, int) override {
    return false;
  }
  void Wait(std::chrono::nanoseconds, const std::function<void(const Event&)>&) override {}

 private:
  std::string name_;
  bool connects_;
  int* asked_;
};

// One row of the table: the environment and three switches go in, the last four fields are the
// expected Choice.
struct Case {
  const char* what;
  // Filled by position: the KELVANE_BACKEND value, the Wayland display, the X display, then a
  // Wayland connection handed over.
  ChoiceEnvironment env;
  bool x11Only;
  bool waylandConnects;
  bool waylandBuilt;
  const char* chosen;  // "x11", "wayland" or "" (none: an error)
  // True in the rows that choose Wayland, which is connected while choosing; X11 is returned
  // unconnected.
  bool connected;
  // A notice comes with a usable backend, an error with none, so no row sets both.
  const char* notice;
  const char* error;
};

// The rows fix the precedence. An X11-only mode beats even a forced Wayland, and a forced value
// beats the displays found. Falling back to X11 needs an X display and a Wayland that was not
// forced. Matching is case-sensitive: "Wayland" counts as unknown, so with wayland-9 refusing, the
// choice goes on to X11 and both messages are joined by "; " into one notice.
const Case kCases[] = {
    {"a Wayland session", {"", "wayland-1", ":0", ""}, false, true, true, "wayland", true, "", ""},
    {"Wayland alone", {"", "wayland-1", "", ""}, false, true, true, "wayland", true, "", ""},
    {"an X session", {"", "", ":0", ""}, false, true, true, "x11", false, "", ""},
    {"a connection handed over", {"", "", ":0", "5"}, false, true, true, "wayland", true, "", ""},
    {"no session at all: X11 says why", {"", "", "", ""}, false, true, true, "x11", false, "", ""},
    {"an unreachable compositor falls back to X11", {"", "wayland-9", ":0", ""}, false, false, true,
     "x11", false,
     "cannot connect to the Wayland compositor wayland-9: refused; using X11 on :0", ""},
    {"an unreachable compositor and no X", {"", "wayland-9", "", ""}, false, false, true, "", false, "",
     "cannot connect to the Wayland compositor wayland-9: refused"},
    {"X11 forced in a Wayland session", {"x11", "wayland-1", ":0", ""}, false, true, true, "x11",
     false, "", ""},
    {"Wayland forced without WAYLAND_DISPLAY", {"wayland", "", ":0", ""}, false, true, true,
     "wayland", true, "", ""},
    {"Wayland forced does not fall back", {"wayland", "wayland-9", ":0", ""}, false, false, true, "",
     false, "", "cannot connect to the Wayland compositor wayland-9: refused"},
    {"a mode of X hosts", {"", "wayland-1", ":0", ""}, true, true, true, "x11", false, "", ""},
    {"a mode of X hosts with Wayland forced", {"wayland", "wayland-1", ":0", ""}, true, true, true,
     "x11", false, "KELVANE_BACKEND=wayland ignored: this mode runs on X11 only", ""},
    {"an unknown value is ignored", {"mir", "wayland-1", ":0", ""}, false, true, true, "wayland", true,
     "KELVANE_BACKEND=mir is neither x11 nor wayland: ignored", ""},
    {"an unknown value and a fallback: one line", {"Wayland", "wayland-9", ":0", ""}, false, false,
     true, "x11", false,
     "KELVANE_BACKEND=Wayland is neither x11 nor wayland: ignored; cannot connect to the Wayland "
     "compositor wayland-9: refused; using X11 on :0",
     ""},
    {"a build without Wayland", {"", "wayland-1", ":0", ""}, false, true, false, "x11", false, "", ""},
    {"a build without Wayland, Wayland forced", {"wayland", "wayland-1", ":0", ""}, false, true, false,
     "", false, "", "this build has no Wayland backend"},
};

TEST(BackendChoiceTest, FollowsTheVariablesAndFallsBackOnlyWhereItMay) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    int x11Connects = 0, waylandConnects = 0;
    // This fake would accept a connection, so a mistaken Connect on it shows in the counter rather
    // than as a refusal.
    BackendFactory makeX11 = [&] { return std::make_unique<FakeBackend>("x11", true, &x11Connects); };
    // Left empty, this factory stands for a build without Wayland; ChooseBackend has to test it
    // before calling it.
    BackendFactory makeWayland;
    if (c.waylandBuilt)
      makeWayland = [&] {
        return std::make_unique<FakeBackend>("wayland", c.waylandConnects, &waylandConnects);
      };
    Choice choice = ChooseBackend(makeX11, makeWayland, c.x11Only, c.env);
    // The cast holds because both factories make nothing but FakeBackend. No backend gives "", the
    // table's mark for an error.
    std::string chosen = choice.backend ? static_cast<FakeBackend&>(*choice.backend).name() : "";
    EXPECT_EQ(chosen, c.chosen);
    // system is compared only when there is a backend; the table says nothing of its value after
    // an error.
    if (choice.backend) {
      EXPECT_EQ(choice.system, chosen == "x11" ? System::kX11 : System::kWayland);
    }
    EXPECT_EQ(choice.connected, c.connected);
    EXPECT_EQ(choice.notice, c.notice);
    EXPECT_EQ(choice.error, c.error);
    // Holds even in rows that choose X11: ChooseBackend hands that backend over without calling
    // Connect.
    EXPECT_EQ(x11Connects, 0) << "the X11 backend connects itself";
    // Zero is allowed, since X11 can be chosen without trying Wayland; two would mean a refused or
    // finished connection was tried again.
    EXPECT_LE(waylandConnects, 1);
  }
}

}  // namespace
}  // namespace kelvane::user::backend
