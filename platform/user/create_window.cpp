// CreateWindowExA: the class and the parent looked up, the geometry's
// defaults, the native window asked of the backend in its terms, then the
// record, the class's own DC, WM_NCCREATE and WM_CREATE, and the showing.
#include <algorithm>
#include <memory>

#include "platform/user/classes.h"
#include "platform/user/cursors.h"
#include "platform/user/layer_state.h"
#include "platform/user/text.h"
#include "platform/user/window_life.h"
#include "platform/user/window_tree.h"

namespace kelvane::user {

namespace {

// SetProgramAppId's id.
std::string& ProgramAppId() {
  static std::string id;
  return id;
}

// What kind of native window the styles and the parent make: a child of ours
// or of another client's window, a top-most popup (a cover), a window owned
// by one of ours (a dialog), or an ordinary top-level window.
bool ChooseKind(DWORD style, DWORD exStyle, HWND parent, WindowRecord* parentRecord,
                backend::WindowRequest* want) {
  if (style & WS_CHILD) {
    if (!parent) return false;
    want->kind = parentRecord ? backend::Kind::kChild : backend::Kind::kForeignChild;
    want->parent = NativeOf(parent);
  } else {
    if ((style & WS_POPUP) && (exStyle & WS_EX_TOPMOST))
      want->kind = backend::Kind::kCover;
    else if (parentRecord)
      want->kind = backend::Kind::kDialog;
    // The owner's top-level window, which the window system keeps it over.
    if (parentRecord) want->parent = NativeOf(TopLevelOf(parentRecord)->hwnd);
  }
  return true;
}

// Sizes are client sizes: the window system adds its frame outside.
// CW_USEDEFAULT gives a child its parent's origin and no size, and a
// top-level window three quarters of the primary monitor, centred on it.
void ChooseGeometry(bool child, int x, int y, int width, int height, backend::WindowRequest* want) {
  if (child) {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  } else if (width == CW_USEDEFAULT || x == CW_USEDEFAULT) {
    backend::DisplayInfo display = WindowSystem().ReadDisplay();
    backend::Monitor m;
    if (!display.monitors.empty()) m = display.monitors.front();
    if (width == CW_USEDEFAULT) {
      width = m.width * 3 / 4;
      height = m.height * 3 / 4;
    }
    if (x == CW_USEDEFAULT) {
      x = m.x + (m.width - width) / 2;
      y = m.y + (m.height - height) / 2;
    }
  }
  want->x = x;
  want->y = y;
  want->width = std::max(0, width);
  want->height = std::max(0, height);
}

// What the window system shows before the first paint: the class brush's
// colour where it is a stock one of black or white.
long BackgroundOf(const WindowClass* cls) {
  if (cls->background == GetStockObject(BLACK_BRUSH)) return 0x000000;
  if (cls->background == GetStockObject(WHITE_BRUSH)) return 0xFFFFFF;
  return -1;
}

WindowRecord* AddRecord(backend::NativeWindow native, WindowClass* cls, const CREATESTRUCTA& cs,
                        const backend::WindowRequest& want, WindowRecord* parentRecord) {
  auto record = std::make_unique<WindowRecord>();
  WindowRecord* w = record.get();
  const bool child = (cs.style & WS_CHILD) != 0;
  w->hwnd = HwndOfNative(native);
  w->cls = cls;
  w->style = static_cast<DWORD>(cs.style) & ~static_cast<DWORD>(WS_VISIBLE);
  w->exStyle = cs.dwExStyle;
  w->title = cs.lpszName ? cs.lpszName : "";
  w->child = child;
  w->foreignParent = want.kind == backend::Kind::kForeignChild;
  w->parent = child ? cs.hwndParent : (parentRecord ? parentRecord->hwnd : nullptr);
  w->x = want.x;
  w->y = want.y;
  w->width = want.width;
  w->height = want.height;
  LayerState& layer = GetLayer();
  layer.windows.emplace(w->hwnd, std::move(record));
  layer.creationOrder.push_back(w->hwnd);
  if (cls->style & CS_OWNDC) {
    w->ownSurface = std::make_unique<LayerSurface>(WindowSystem(), w->hwnd);
    w->ownDC = kelvane::gdi::CreateWindowDC(w->ownSurface.get());
  }
  // The cursor it starts with (a new window shows the inherited one).
  if (backend::CursorShape shape = CursorShapeOf(w); shape != backend::CursorShape::kInherited)
    WindowSystem().SetCursor(native, shape);
  return w;
}

// WM_NCCREATE and WM_CREATE; a window refused by either, or destroyed by
// its procedure meanwhile, is no window.
bool RunCreation(HWND hwnd, CREATESTRUCTA* cs) {
  if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(cs)) ||
      Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(cs)) == -1) {
    if (WindowRecord* r = FindWindow(hwnd)) DestroyWindowTree(r);
    return false;
  }
  return FindWindow(hwnd) != nullptr;
}

}  // namespace

void SetProgramAppId(const char* id) { ProgramAppId() = id ? id : ""; }

}  // namespace kelvane::user

using namespace kelvane::user;

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                            DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                            HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  WindowClass* cls = FindClass(lpClassName);
  if (!cls) return nullptr;
  WindowRecord* parentRecord = FindWindow(hWndParent);
  backend::WindowRequest want;
  if (!ChooseKind(dwStyle, dwExStyle, hWndParent, parentRecord, &want)) return nullptr;
  ChooseGeometry((dwStyle & WS_CHILD) != 0, X, Y, nWidth, nHeight, &want);
  want.explicitPosition = X != CW_USEDEFAULT;
  want.title = Cp932ToUtf8(lpWindowName ? lpWindowName : "");
  want.className = cls->name;
  want.appId = ProgramAppId();
  want.resizable = (dwStyle & WS_THICKFRAME) != 0;
  want.decorated = !((dwStyle & WS_POPUP) && !(dwStyle & WS_CAPTION));
  want.keepAbove = (dwExStyle & WS_EX_TOPMOST) != 0;
  want.raised = (dwStyle & WS_POPUP) != 0;
  want.background = BackgroundOf(cls);
  backend::NativeWindow native = WindowSystem().Create(want);
  if (!native) return nullptr;

  CREATESTRUCTA cs{};
  cs.lpCreateParams = lpParam;
  cs.hInstance = hInstance;
  cs.hMenu = hMenu;
  cs.hwndParent = hWndParent;
  cs.cx = want.width;
  cs.cy = want.height;
  cs.x = want.x;
  cs.y = want.y;
  cs.style = static_cast<LONG>(dwStyle);
  cs.lpszName = lpWindowName;
  cs.lpszClass = lpClassName;
  cs.dwExStyle = dwExStyle;
  HWND hwnd = AddRecord(native, cls, cs, want, parentRecord)->hwnd;
  if (!RunCreation(hwnd, &cs)) return nullptr;
  if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  WindowSystem().Flush();  // the window exists for other clients once this returns
  return hwnd;
}
