// MessageBoxA: a modal dialog window of its own, drawn with our GDI: the
// warning mark (a yellow triangle with '!'), the text and an OK button. Its
// nested message loop dispatches every message of the thread, as Windows'
// does, so the owner's timers keep running; input to the owner is refused
// while the box is open. Return, Escape, Space, a click on OK or the close box
// end it with IDOK.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi_debug.h"
#include "platform/user/layer_state.h"
#include "platform/user/window_life.h"
#include "platform/user/window_tree.h"

namespace kelvane::user {

namespace {

constexpr const char* kBoxClass = "#32770";

constexpr int kMargin = 16;
constexpr int kIcon = 32;
constexpr int kGap = 14;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kMinWidth = 180;

}  // namespace

// An open box's layout and state (LayerState::boxes).
struct Box {
  std::vector<std::string> lines;
  int lineHeight = 16;
  bool icon = false;
  RECT iconRect{};
  POINT textOrigin{};
  RECT button{};
  SIZE okSize{};
  bool pressed = false;
  bool done = false;
  int result = 0;
};

namespace {

std::map<HWND, Box*>& Boxes() { return GetLayer().boxes; }

std::vector<std::string> SplitLines(const char* text) {
  std::vector<std::string> lines(1);
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\r' || *p == '\n') {
      if (*p == '\r' && p[1] == '\n') ++p;
      lines.emplace_back();
    } else {
      lines.back() += *p;
    }
  }
  return lines;
}

// The size of a text as TextOutA draws it: its opaque background is white, so
// on a black bitmap the lit box is the text's cell.
SIZE MeasureText(const std::string& text) {
  SIZE size{0, 0};
  if (text.empty()) return size;
  const int width = 2048, height = 256;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, width, height);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  PatBlt(dc, 0, 0, width, height, PATCOPY);
  SelectObject(dc, oldBrush);
  TextOutA(dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
  gdi::PixelView view;
  if (gdi::GetBitmapPixels(bitmap, &view)) {
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x)
        if (view.pixels[static_cast<size_t>(y) * static_cast<size_t>(view.stride) +
                        static_cast<size_t>(x)] != 0) {
          size.cx = std::max<LONG>(size.cx, x + 1);
          size.cy = std::max<LONG>(size.cy, y + 1);
        }
  }
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return size;
}

void Line(HDC dc, int x1, int y1, int x2, int y2) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

void Frame(HDC dc, const RECT& r) {
  MoveToEx(dc, r.left, r.top, nullptr);
  LineTo(dc, r.right - 1, r.top);
  LineTo(dc, r.right - 1, r.bottom - 1);
  LineTo(dc, r.left, r.bottom - 1);
  LineTo(dc, r.left, r.top);
}

void DrawWarningMark(HDC dc, const RECT& r) {
  int cx = (r.left + r.right) / 2;
  int top = r.top + 1, bottom = r.bottom - 2;
  int half = (r.right - r.left) / 2;
  HPEN yellow = CreatePen(PS_SOLID, 1, RGB(255, 204, 0));
  HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, yellow);
  for (int y = top; y <= bottom; ++y) {
    int w = (y - top) * half / (bottom - top);
    Line(dc, cx - w, y, cx + w + 1, y);
  }
  SelectObject(dc, black);
  MoveToEx(dc, cx, top, nullptr);
  LineTo(dc, r.left, bottom);
  LineTo(dc, r.right - 1, bottom);
  LineTo(dc, cx, top);
  // The '!': a bar and a dot, three pixels wide.
  for (int dx = -1; dx <= 1; ++dx) {
    Line(dc, cx + dx, top + 10, cx + dx, bottom - 8);
    Line(dc, cx + dx, bottom - 5, cx + dx, bottom - 2);
  }
  SelectObject(dc, oldPen);
  DeleteObject(yellow);
  DeleteObject(black);
}

void Draw(HDC dc, const RECT& client, const Box* box) {
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (box->icon) DrawWarningMark(dc, box->iconRect);
  for (size_t i = 0; i < box->lines.size(); ++i) {
    const std::string& line = box->lines[i];
    if (line.empty()) continue;
    TextOutA(dc, box->textOrigin.x, box->textOrigin.y + static_cast<int>(i) * box->lineHeight,
             line.c_str(), static_cast<int>(line.size()));
  }
  // The button: a frame, a second one inside as the default button, the
  // label moved by a pixel while it is held.
  HPEN dark = CreatePen(PS_SOLID, 1, RGB(64, 64, 64));
  HPEN grey = CreatePen(PS_SOLID, 1, RGB(160, 160, 160));
  HGDIOBJ oldPen = SelectObject(dc, dark);
  Frame(dc, box->button);
  SelectObject(dc, grey);
  RECT inner{box->button.left + 2, box->button.top + 2, box->button.right - 2,
             box->button.bottom - 2};
  Frame(dc, inner);
  SelectObject(dc, oldPen);
  DeleteObject(dark);
  DeleteObject(grey);
  int shift = box->pressed ? 1 : 0;
  int bx = (box->button.left + box->button.right - box->okSize.cx) / 2 + shift;
  int by = (box->button.top + box->button.bottom - box->okSize.cy) / 2 + shift;
  TextOutA(dc, bx, by, "OK", 2);
}

// Drawn off the screen and shown in one blit.
void Paint(HWND hwnd, Box* box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  const WindowRecord* w = FindWindow(hwnd);
  RECT client = w ? ClientRect(w) : RECT{};
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  Draw(memory, client, box);
  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(hwnd, &ps);
}

bool InButton(const Box* box, LPARAM lParam) {
  int x = static_cast<short>(LOWORD(lParam));
  int y = static_cast<short>(HIWORD(lParam));
  return x >= box->button.left && x < box->button.right && y >= box->button.top &&
         y < box->button.bottom;
}

void End(Box* box, int result) {
  box->done = true;
  box->result = result;
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = Boxes().find(hwnd);
  Box* box = it == Boxes().end() ? nullptr : it->second;
  if (!box) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      Paint(hwnd, box);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_SPACE) End(box, IDOK);
      return 0;
    case WM_LBUTTONDOWN:
      if (InButton(box, lParam)) {
        box->pressed = true;
        InvalidateRect(hwnd, &box->button, FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (box->pressed) {
        box->pressed = false;
        InvalidateRect(hwnd, &box->button, FALSE);
        if (InButton(box, lParam)) End(box, IDOK);
      }
      return 0;
    case WM_CLOSE:
      End(box, IDOK);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void RegisterBoxClass() {
  if (GetLayer().boxClassRegistered) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = BoxProc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kBoxClass;
  RegisterClassA(&wc);
  GetLayer().boxClassRegistered = true;
}

// Where it goes: centred on its owner, or on the primary monitor.
POINT BoxCentre(const WindowRecord* owner) {
  if (owner && !owner->child)
    return POINT{owner->x + owner->width / 2, owner->y + owner->height / 2};
  backend::DisplayInfo display = WindowSystem().ReadDisplay();
  backend::Monitor m;
  if (!display.monitors.empty()) m = display.monitors.front();
  return POINT{m.x + m.width / 2, m.y + m.height / 2};
}

// The box's lines, icon, text and button placed; its size.
SIZE LayOut(Box* box, const char* text, UINT type) {
  box->lines = SplitLines(text);
  box->icon = (type & 0xF0) == MB_ICONWARNING;
  int textWidth = 0;
  for (const std::string& line : box->lines) {
    SIZE s = MeasureText(line);
    textWidth = std::max<int>(textWidth, s.cx);
    box->lineHeight = std::max<int>(box->lineHeight, s.cy);
  }
  box->okSize = MeasureText("OK");
  int textHeight = box->lineHeight * static_cast<int>(box->lines.size());
  int left = kMargin;
  if (box->icon) {
    box->iconRect = RECT{kMargin, kMargin, kMargin + kIcon, kMargin + kIcon};
    left += kIcon + kGap;
  }
  int contentHeight = std::max(box->icon ? kIcon : 0, textHeight);
  box->textOrigin = POINT{left, kMargin + (contentHeight - textHeight) / 2};
  int width = std::max(kMinWidth, left + textWidth + kMargin);
  int height = kMargin + contentHeight + kMargin + kButtonHeight + kMargin;
  box->button = RECT{(width - kButtonWidth) / 2, height - kMargin - kButtonHeight,
                     (width - kButtonWidth) / 2 + kButtonWidth, height - kMargin};
  return SIZE{width, height};
}

// The box's own loop, which dispatches every message of the thread; false
// when a WM_QUIT ended it (its code in *quitCode).
bool RunBox(const Box& box, HWND hwnd, WPARAM* quitCode) {
  MSG msg;
  while (!box.done && FindWindow(hwnd)) {
    BOOL r = GetMessageA(&msg, nullptr, 0, 0);
    if (r == 0) {
      *quitCode = msg.wParam;
      return false;
    }
    if (r < 0) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

}  // namespace

}  // namespace kelvane::user

using namespace kelvane::user;

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  WindowSystem().ReadDisplay();  // a box needs the window system: it is there, or the end
  RegisterBoxClass();
  Box box;
  SIZE size = LayOut(&box, lpText, uType);
  WindowRecord* owner = FindWindow(hWnd);
  if (owner) owner = TopLevelOf(owner);
  POINT centre = BoxCentre(owner);
  HWND ownerHwnd = owner ? owner->hwnd : nullptr;
  // Over a top-most popup, the box is one too.
  bool topmost = owner && !owner->child && (owner->style & WS_POPUP) &&
                 (owner->exStyle & WS_EX_TOPMOST);
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  HWND hwnd = CreateWindowExA(topmost ? WS_EX_TOPMOST : 0, kBoxClass, lpCaption ? lpCaption : "",
                              style, centre.x - size.cx / 2, centre.y - size.cy / 2, size.cx,
                              size.cy, ownerHwnd, nullptr, nullptr, nullptr);
  if (!hwnd) return 0;
  Boxes()[hwnd] = &box;
  if (WindowRecord* w = FindWindow(hwnd)) w->takeFocus = true;
  if (owner) ++owner->disabled;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  WPARAM quitCode = 0;
  bool quit = !RunBox(box, hwnd, &quitCode);
  Boxes().erase(hwnd);
  // The owner takes input again once the box is gone (a top-most one takes
  // back the grabs it gave the box: the backend sees to that).
  if (WindowRecord* w = FindWindow(hwnd)) DestroyWindowTree(w);
  if (WindowRecord* o = FindWindow(ownerHwnd)) --o->disabled;
  // A quit message that ended the loop belongs to the outer loop.
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return box.done ? box.result : 0;
}
