// The monitors on Windows: the system's own list (EnumDisplayMonitors), the
// primary monitor first, and the virtual screen around them.
#include <vector>

#include "platform/win32_extras.h"

namespace kelvane::user {

namespace {

struct Found {
  std::vector<RECT> primary;
  std::vector<RECT> others;
};

BOOL CALLBACK NoteMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  Found& found = *reinterpret_cast<Found*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  ((info.dwFlags & MONITORINFOF_PRIMARY) ? found.primary : found.others).push_back(info.rcMonitor);
  return TRUE;
}

RECT WholeScreen() {
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace

BOOL GetPrimaryMonitorRect(RECT* rect) {
  if (rect == nullptr) return FALSE;
  *rect = GetMonitorRects().front();
  return TRUE;
}

std::vector<RECT> GetMonitorRects() {
  Found found;
  EnumDisplayMonitors(nullptr, nullptr, NoteMonitor, reinterpret_cast<LPARAM>(&found));
  std::vector<RECT> rects = found.primary;
  rects.insert(rects.end(), found.others.begin(), found.others.end());
  // The primary monitor sits at (0, 0) on Windows; without any listed, the
  // screen's metrics stand for it.
  if (found.primary.empty()) rects.insert(rects.begin(), WholeScreen());
  return rects;
}

RECT GetScreenArea() {
  // The virtual screen: the box around every monitor.
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 0 || height <= 0) return WholeScreen();
  return RECT{left, top, left + width, top + height};
}

}  // namespace kelvane::user
