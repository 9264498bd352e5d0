// The black windows the full-screen saver puts over every monitor but the one
// its own window covers, and over the parts of the screen no monitor shows. They belong to the saver: input over one of them is
// input to the saver's window, and they go when it goes.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/scrnsave.h"
#include "platform/scrnsave/saver_window.h"
#include "platform/win32_extras.h"

namespace kelvane::scrnsave {

namespace {

constexpr char kCoverClassName[] = "WindowsScreenSaverCover";

struct Cover {
  HWND hwnd;
  RECT rect;
};

std::vector<Cover>& Covers() {
  static std::vector<Cover> covers;
  return covers;
}

const Cover* CoverOf(HWND hwnd) {
  for (const Cover& c : Covers())
    if (c.hwnd == hwnd) return &c;
  return nullptr;
}

bool IsMouseMessage(UINT message) {
  return message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
         message == WM_MBUTTONDOWN;
}

LRESULT CALLBACK CoverWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LearnAnchor();
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      HWND saver = hMainWindow;
      const Cover* cover = CoverOf(hwnd);
      if (!saver || !cover) return 0;
      if (IsMouseMessage(message)) {
        // The point in the saver window's client coordinates.
        const RECT& own = WindowState().screenRect;
        int x = static_cast<short>(LOWORD(lParam)) + cover->rect.left - own.left;
        int y = static_cast<short>(HIWORD(lParam)) + cover->rect.top - own.top;
        lParam = MAKELPARAM(static_cast<WORD>(static_cast<short>(x)),
                            static_cast<WORD>(static_cast<short>(y)));
      }
      return SendMessageA(saver, message, wParam, lParam);
    }
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return TRUE;
    case WM_CLOSE:
      return 0;  // a cover goes only with the saver
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

bool RegisterCoverClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = CoverWindowProc;
  wc.hInstance = hMainInstance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kCoverClassName;
  registered = RegisterClassA(&wc) != 0;
  return registered;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The parts of `screen` outside every monitor, as few rectangles: the screen
// is cut into bands at the monitors' top and bottom edges, each band's gaps
// between the monitors spanning it are rectangles, and a gap that continues
// the one above it with the same sides extends it.
std::vector<RECT> Uncovered(const RECT& screen, const std::vector<RECT>& monitors) {
  std::vector<LONG> edges = {screen.top, screen.bottom};
  for (const RECT& m : monitors)
    for (LONG y : {m.top, m.bottom})
      if (y > screen.top && y < screen.bottom) edges.push_back(y);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<RECT> gaps;
  for (size_t band = 0; band + 1 < edges.size(); ++band) {
    const LONG top = edges[band], bottom = edges[band + 1];
    std::vector<std::pair<LONG, LONG>> spans;
    for (const RECT& m : monitors)
      if (m.top <= top && m.bottom >= bottom && m.right > m.left) spans.push_back({m.left, m.right});
    std::sort(spans.begin(), spans.end());
    LONG x = screen.left;
    auto gap = [&](LONG left, LONG right) {
      if (right <= left) return;
      for (RECT& g : gaps)
        if (g.left == left && g.right == right && g.bottom == top) {
          g.bottom = bottom;
          return;
        }
      gaps.push_back(RECT{left, top, right, bottom});
    };
    for (const auto& [left, right] : spans) {
      gap(x, std::min(left, screen.right));
      x = std::max(x, right);
    }
    gap(x, screen.right);
  }
  return gaps;
}

}  // namespace

void FollowMonitors(HWND saver) {
  std::vector<RECT> monitors = kelvane::user::GetMonitorRects();
  const RECT primary = monitors.front();
  SaverWindowState& state = WindowState();
  if (!SameRect(primary, state.screenRect)) {
    state.screenRect = primary;
    MoveWindow(saver, primary.left, primary.top, primary.right - primary.left,
               primary.bottom - primary.top, TRUE);
  }
  // One cover for every other monitor; a monitor showing just what the
  // primary one shows (a mirror) needs none. The screen outside every
  // monitor is covered too: a panning monitor or a capture of the root would
  // show it.
  std::vector<RECT> wanted;
  for (size_t i = 1; i < monitors.size(); ++i)
    if (!SameRect(monitors[i], primary)) wanted.push_back(monitors[i]);
  for (const RECT& gap : Uncovered(kelvane::user::GetScreenArea(), monitors))
    wanted.push_back(gap);
  std::vector<Cover>& covers = Covers();
  while (covers.size() > wanted.size()) {
    HWND gone = covers.back().hwnd;
    covers.pop_back();
    DestroyWindow(gone);
  }
  bool added = false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const RECT& r = wanted[i];
    if (i < covers.size()) {
      if (!SameRect(covers[i].rect, r)) {
        covers[i].rect = r;
        MoveWindow(covers[i].hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
      }
      continue;
    }
    if (!RegisterCoverClass()) break;
    // Recorded before it is shown, so input that comes at once finds it.
    covers.push_back(Cover{nullptr, r});
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kCoverClassName, "",
                                WS_POPUP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                nullptr, nullptr, hMainInstance, nullptr);
    if (!hwnd) {
      covers.pop_back();
      break;
    }
    covers.back().hwnd = hwnd;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    added = true;
  }
  // The saver's own window stays above its covers.
  if (added) SetForegroundWindow(saver);
}

void RemoveCovers() {
  std::vector<Cover> covers;
  covers.swap(Covers());
  for (const Cover& c : covers) DestroyWindow(c.hwnd);
}

}  // namespace kelvane::scrnsave
