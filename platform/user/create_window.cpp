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
                backend::WindowSpec* spec) {
  if (style & WS_CHILD) {
    if (!parent) return false;
    spec->kind = parentRecord ? backend::Kind::kChild : backend::Kind::kForeignChild;
    spec->parent = NativeOf(parent);
  } else {
    if ((style & WS_POPUP) && (exStyle & WS_EX_TOPMOST))
      spec->kind = backend::Kind::kCover;
    else if (parentRecord)
      spec->kind = backend::Kind::kDialog;
    // The owner's top-level window, which the window system keeps it over.
    if (parentRecord) spec->parent = NativeOf(TopLevelOf(parentRecord)->hwnd);
  }
  return true;
}

// Sizes are client sizes: the window system adds its frame outside.
// CW_USEDEFAULT gives a child its parent's origin and no size, and a
// top-level window three quarters of the primary monitor, centred on it.
void ChooseGeometry(bool child, int x, int y, int width, int height, backend::WindowSpec* spec) {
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
  spec->x = x;
  spec->y = y;
  spec->width = std::max(0, width);
  spec->height = std::max(0, height);
}

// What the window system shows before the first paint: the class brush's
// colour where it is a stock one of black or white.
long BackgroundOf(const WindowClass* cls) {
  if (cls->background == GetStockObject(BLACK_BRUSH)) return 0x000000;
  if (cls->background == GetStockObject(WHITE_BRUSH)) return 0xFFFFFF;
  return -1;
}

WindowRecord* AddRecord(backend::NativeWindow native, WindowClass* cls, const CREATESTRUCTA& cs,
                        const backend::WindowSpec& spec, WindowRecord* parentRecord) {
  auto record = std::make_unique<WindowRecord>();
  WindowRecord* w = record.get();
  const bool child = (cs.style & WS_CHILD) != 0;
  w->hwnd = HwndOfNative(native);
  w->cls = cls;
  w->style = static_cast<DWORD>(cs.style) & ~static_cast<DWORD>(WS_VISIBLE);
  w->exStyle = cs.dwExStyle;
  w->title = cs.lpszName ? cs.lpszName : "";
  w->child = child;
  w->foreignParent = spec.kind == backend::Kind::kForeignChild;
  w->parent = child ? cs.hwndParent : (parentRecord ? parentRecord->hwnd : nullptr);
  w->x = spec.x;
  w->y = spec.y;
  w->width = spec.width;
  w->height = spec.height;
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
  backend::WindowSpec spec;
  if (!ChooseKind(dwStyle, dwExStyle, hWndParent, parentRecord, &spec)) return nullptr;
  ChooseGeometry((dwStyle & WS_CHILD) != 0, X, Y, nWidth, nHeight, &spec);
  spec.explicitPosition = X != CW_USEDEFAULT;
  spec.title = Cp932ToUtf8(lpWindowName ? lpWindowName : "");
  spec.className = cls->name;
  spec.appId = ProgramAppId();
  spec.resizable = (dwStyle & WS_THICKFRAME) != 0;
  spec.decorated = !((dwStyle & WS_POPUP) && !(dwStyle & WS_CAPTION));
  spec.keepAbove = (dwExStyle & WS_EX_TOPMOST) != 0;
  spec.raised = (dwStyle & WS_POPUP) != 0;
  spec.background = BackgroundOf(cls);
  backend::NativeWindow native = WindowSystem().Create(spec);
  if (!native) return nullptr;

  CREATESTRUCTA cs{};
  cs.lpCreateParams = lpParam;
  cs.hInstance = hInstance;
  cs.hMenu = hMenu;
  cs.hwndParent = hWndParent;
  cs.cx = spec.width;
  cs.cy = spec.height;
  cs.x = spec.x;
  cs.y = spec.y;
  cs.style = static_cast<LONG>(dwStyle);
  cs.lpszName = lpWindowName;
  cs.lpszClass = lpClassName;
  cs.dwExStyle = dwExStyle;
  HWND hwnd = AddRecord(native, cls, cs, spec, parentRecord)->hwnd;
  if (!RunCreation(hwnd, &cs)) return nullptr;
  if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  WindowSystem().Flush();  // the window exists for other clients once this returns
  return hwnd;
}
