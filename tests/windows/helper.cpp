// kelvane_wintest: what tests/wine needs done or seen on the Windows side,
// one command a run, answers on standard output (UTF-8, fields split by
// tabs):
//   host <W> <H>       a top-level window with a client area of W x H, as a
//                      screen-saver host holds its preview pane; prints its
//                      handle in decimal, then runs until the window is
//                      closed
//   windows <class>    each top-level window of the class: handle, title,
//                      process id, visible (0/1), foreground (0/1), and the
//                      client area on the screen (x y width height)
//   children <handle>  each child window: handle, class, title, visible,
//                      client width and height
//   foreground         the foreground window: handle, class, title
//   icons <handle>     the window's icons (WM_GETICON): big, small (0/1)
//   close <handle>     posts WM_CLOSE to the window
//   resources <file>   what the system reads from a program's resources, a
//                      line each: "description" (string 1), "version" (the
//                      fixed file version), "product" (ProductName),
//                      "icons" (the sizes of icon group 100), "dpi" (the
//                      manifest's dpiAwareness)
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32.h"

namespace {

std::string Utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

std::string Title(HWND hwnd) {
  wchar_t text[512] = L"";
  GetWindowTextW(hwnd, text, 512);
  return Utf8(text);
}

std::string ClassOf(HWND hwnd) {
  wchar_t name[256] = L"";
  GetClassNameW(hwnd, name, 256);
  return Utf8(name);
}

unsigned long long Handle(HWND hwnd) {
  return static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hwnd));
}

HWND ParseHandle(const char* text) {
  return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::strtoull(text, nullptr, 10)));
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

int Host(int width, int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  wc.lpszClassName = L"KelvaneTestHost";
  if (!RegisterClassW(&wc)) return 1;
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Preview host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              40, 40, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                              wc.hInstance, nullptr);
  if (!hwnd) return 1;
  SetForegroundWindow(hwnd);
  std::printf("%llu\n", Handle(hwnd));
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

struct ClassSearch {
  std::wstring className;
};

BOOL CALLBACK PrintTopLevel(HWND hwnd, LPARAM data) {
  const auto& search = *reinterpret_cast<const ClassSearch*>(data);
  wchar_t name[256] = L"";
  GetClassNameW(hwnd, name, 256);
  if (search.className != name) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  std::printf("%llu\t%s\t%lu\t%d\t%d\t%ld %ld %ld %ld\n", Handle(hwnd), Title(hwnd).c_str(),
              static_cast<unsigned long>(pid), IsWindowVisible(hwnd) ? 1 : 0,
              GetForegroundWindow() == hwnd ? 1 : 0, origin.x, origin.y, client.right,
              client.bottom);
  return TRUE;
}

BOOL CALLBACK PrintChild(HWND hwnd, LPARAM) {
  RECT client{};
  GetClientRect(hwnd, &client);
  std::printf("%llu\t%s\t%s\t%d\t%ld\t%ld\n", Handle(hwnd), ClassOf(hwnd).c_str(),
              Title(hwnd).c_str(), IsWindowVisible(hwnd) ? 1 : 0, client.right, client.bottom);
  return TRUE;
}

std::wstring Wide(const char* text);

int Resources(const char* file) {
  std::wstring path = Wide(file);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return 1;
  wchar_t text[256] = L"";
  LoadStringW(module, 1, text, 256);
  std::printf("description\t%s\n", Utf8(text).c_str());

  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::string version, product;
  if (size > 0) {
    std::string block(size, '\0');
    if (GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
      VS_FIXEDFILEINFO* fixed = nullptr;
      UINT length = 0;
      if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
        version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                  std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                  std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                  std::to_string(LOWORD(fixed->dwFileVersionLS));
      wchar_t* name = nullptr;
      if (VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                         reinterpret_cast<void**>(&name), &length) && name)
        product = Utf8(name);
    }
  }
  std::printf("version\t%s\nproduct\t%s\n", version.c_str(), product.c_str());

  std::string sizes;
  if (HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(100), MAKEINTRESOURCEW(14))) {
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    // GRPICONDIR: reserved, type, count (WORDs), then 14 bytes an entry
    // starting with width and height (0 meaning 256).
    int count = data[4] | data[5] << 8;
    for (int i = 0; i < count; ++i) {
      int width = data[6 + 14 * i];
      if (!sizes.empty()) sizes += ' ';
      sizes += std::to_string(width == 0 ? 256 : width);
    }
  }
  std::printf("icons\t%s\n", sizes.c_str());

  std::string dpi;
  if (HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const char* xml = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    std::string text(xml, SizeofResource(module, manifest));
    std::size_t at = text.find("<dpiAwareness");
    std::size_t from = at == std::string::npos ? at : text.find('>', at);
    std::size_t to = from == std::string::npos ? from : text.find('<', from);
    if (to != std::string::npos) dpi = text.substr(from + 1, to - from - 1);
  }
  std::printf("dpi\t%s\n", dpi.c_str());
  FreeLibrary(module);
  return 0;
}

std::wstring Wide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "host" && argc == 4) return Host(std::atoi(argv[2]), std::atoi(argv[3]));
  if (command == "windows" && argc == 3) {
    ClassSearch search{Wide(argv[2])};
    EnumWindows(PrintTopLevel, reinterpret_cast<LPARAM>(&search));
    return 0;
  }
  if (command == "children" && argc == 3) {
    EnumChildWindows(ParseHandle(argv[2]), PrintChild, 0);
    return 0;
  }
  if (command == "foreground" && argc == 2) {
    HWND hwnd = GetForegroundWindow();
    std::printf("%llu\t%s\t%s\n", Handle(hwnd), hwnd ? ClassOf(hwnd).c_str() : "",
                hwnd ? Title(hwnd).c_str() : "");
    return 0;
  }
  if (command == "icons" && argc == 3) {
    HWND hwnd = ParseHandle(argv[2]);
    std::printf("%d\t%d\n", SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0) != 0 ? 1 : 0,
                SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0) != 0 ? 1 : 0);
    return 0;
  }
  if (command == "resources" && argc == 3) return Resources(argv[2]);
  if (command == "close" && argc == 3) return PostMessageW(ParseHandle(argv[2]), WM_CLOSE, 0, 0) ? 0 : 1;
  std::fprintf(stderr, "kelvane_wintest: unknown command (see the source)\n");
  return 2;
}
