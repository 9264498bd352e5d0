// kelvane_trace: the drawing calls of frames rendered on Windows with the
// programs' own scene code, in the format of the frame trace of Linux
// (platform/gdi_trace.h), so that tests/wine can hold the two side by side.
//
// The calls are caught where they leave the program: its imports of
// gdi32.dll are pointed at recording functions, which write the call down
// and pass it on to the system's GDI (import_hooks.h). What the code asks of
// Windows is recorded, not what it was meant to ask.
//
// Reads one case a line from the file named on its command line:
//   <window|saver> <W>x<H> <screen W>x<screen H> <YYYY-MM-DDTHH:MM:SS> <ticks> <factor>
// and writes for each "case <n>", the frame's calls, then "end". Beyond the
// calls of the Linux trace, a font selected into the back buffer is written
// "SelectObject font <face> <height>" (a stock font by its name), and
// TextOutW's text as its UTF-16 code units, four hex digits each.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/variant.h"
#include "tests/windows/import_hooks.h"

namespace {

HDC g_traced = nullptr;  // the back buffer while a frame is drawn
std::string g_out;

void Line(const std::string& line) {
  g_out += line;
  g_out += '\n';
}

std::string Ints(const char* name, std::initializer_list<int> values) {
  std::string s = name;
  for (int v : values) s += ' ' + std::to_string(v);
  return s;
}

std::string Hex6(COLORREF c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(c & 0xFFFFFF));
  return buf;
}

std::string Utf8(const wchar_t* text) {
  char buf[256];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf, nullptr, nullptr);
  return n > 0 ? std::string(buf) : std::string();
}

const char* StockName(HGDIOBJ h) {
  static const struct {
    int index;
    const char* name;
  } kStock[] = {{WHITE_BRUSH, "WHITE_BRUSH"},   {LTGRAY_BRUSH, "LTGRAY_BRUSH"},
                {GRAY_BRUSH, "GRAY_BRUSH"},     {DKGRAY_BRUSH, "DKGRAY_BRUSH"},
                {BLACK_BRUSH, "BLACK_BRUSH"},   {NULL_BRUSH, "NULL_BRUSH"},
                {WHITE_PEN, "WHITE_PEN"},       {BLACK_PEN, "BLACK_PEN"},
                {NULL_PEN, "NULL_PEN"},         {SYSTEM_FONT, "SYSTEM_FONT"},
                {DEFAULT_GUI_FONT, "DEFAULT_GUI_FONT"}, {ANSI_VAR_FONT, "ANSI_VAR_FONT"},
                {DEVICE_DEFAULT_FONT, "DEVICE_DEFAULT_FONT"}};
  for (const auto& s : kStock)
    if (GetStockObject(s.index) == h) return s.name;
  return nullptr;
}

std::string Describe(HGDIOBJ h) {
  const char* stock = StockName(h);
  switch (GetObjectType(h)) {
    case OBJ_PEN: {
      if (stock) return std::string("pen ") + stock;
      LOGPEN pen{};
      GetObjectW(h, sizeof pen, &pen);
      return "pen " + Hex6(pen.lopnColor);
    }
    case OBJ_BRUSH: {
      if (stock) return std::string("brush ") + stock;
      LOGBRUSH brush{};
      GetObjectW(h, sizeof brush, &brush);
      return "brush " + Hex6(brush.lbColor);
    }
    case OBJ_BITMAP: {
      BITMAP bitmap{};
      GetObjectW(h, sizeof bitmap, &bitmap);
      return "bitmap " + std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight);
    }
    case OBJ_FONT: {
      if (stock) return std::string("font ") + stock;
      LOGFONTW font{};
      GetObjectW(h, sizeof font, &font);
      return "font " + Utf8(font.lfFaceName) + " " + std::to_string(font.lfHeight);
    }
    default:
      return "object";
  }
}

// --- the recording functions ----------------------------------------------------

decltype(&CreatePen) RealCreatePen;
decltype(&SelectObject) RealSelectObject;
decltype(&DeleteObject) RealDeleteObject;
decltype(&PatBlt) RealPatBlt;
decltype(&MoveToEx) RealMoveToEx;
decltype(&LineTo) RealLineTo;
decltype(&Ellipse) RealEllipse;
decltype(&Arc) RealArc;
decltype(&TextOutA) RealTextOutA;
decltype(&TextOutW) RealTextOutW;

HPEN WINAPI RecordCreatePen(int style, int width, COLORREF colour) {
  HPEN pen = RealCreatePen(style, width, colour);
  if (g_traced && pen) Line("CreatePen " + Hex6(colour));
  return pen;
}

HGDIOBJ WINAPI RecordSelectObject(HDC dc, HGDIOBJ h) {
  if (dc == g_traced) Line("SelectObject " + Describe(h));
  return RealSelectObject(dc, h);
}

BOOL WINAPI RecordDeleteObject(HGDIOBJ h) {
  if (g_traced) Line("DeleteObject " + Describe(h));
  return RealDeleteObject(h);
}

BOOL WINAPI RecordPatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
  if (dc == g_traced) {
    char name[16];
    std::snprintf(name, sizeof name, "0x%08X", static_cast<unsigned>(rop));
    Line(Ints("PatBlt", {x, y, w, h}) + " " + (rop == PATCOPY ? "PATCOPY" : name));
  }
  return RealPatBlt(dc, x, y, w, h, rop);
}

BOOL WINAPI RecordMoveToEx(HDC dc, int x, int y, LPPOINT old) {
  if (dc == g_traced) Line(Ints("MoveToEx", {x, y}));
  return RealMoveToEx(dc, x, y, old);
}

BOOL WINAPI RecordLineTo(HDC dc, int x, int y) {
  if (dc == g_traced) Line(Ints("LineTo", {x, y}));
  return RealLineTo(dc, x, y);
}

BOOL WINAPI RecordEllipse(HDC dc, int l, int t, int r, int b) {
  if (dc == g_traced) Line(Ints("Ellipse", {l, t, r, b}));
  return RealEllipse(dc, l, t, r, b);
}

BOOL WINAPI RecordArc(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  if (dc == g_traced) Line(Ints("Arc", {l, t, r, b, xs, ys, xe, ye}));
  return RealArc(dc, l, t, r, b, xs, ys, xe, ye);
}

BOOL WINAPI RecordTextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  if (dc == g_traced) {
    std::string line = Ints("TextOutA", {x, y}) + " ";
    for (int i = 0; i < length; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(text[i]));
      line += hex;
    }
    Line(line);
  }
  return RealTextOutA(dc, x, y, text, length);
}

BOOL WINAPI RecordTextOutW(HDC dc, int x, int y, LPCWSTR text, int length) {
  if (dc == g_traced) {
    std::string line = Ints("TextOutW", {x, y}) + " ";
    for (int i = 0; i < length; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(text[i]));
      line += hex;
    }
    Line(line);
  }
  return RealTextOutW(dc, x, y, text, length);
}

template <typename F>
bool Replace(const char* name, F replacement, F* real) {
  void* original = nullptr;
  if (!kelvane::wintest::ReplaceImport("gdi32.dll", name, reinterpret_cast<void*>(replacement),
                                       &original))
    return false;
  *real = reinterpret_cast<F>(original);
  return true;
}

bool ReplaceAll() {
  // TextOutA is not among the imports that must be found: on Windows the
  // programs draw their text with TextOutW (platform/cp932.h).
  bool ok = Replace("CreatePen", &RecordCreatePen, &RealCreatePen) &&
            Replace("SelectObject", &RecordSelectObject, &RealSelectObject) &&
            Replace("DeleteObject", &RecordDeleteObject, &RealDeleteObject) &&
            Replace("PatBlt", &RecordPatBlt, &RealPatBlt) &&
            Replace("MoveToEx", &RecordMoveToEx, &RealMoveToEx) &&
            Replace("LineTo", &RecordLineTo, &RealLineTo) &&
            Replace("Ellipse", &RecordEllipse, &RealEllipse) &&
            Replace("Arc", &RecordArc, &RealArc) &&
            Replace("TextOutW", &RecordTextOutW, &RealTextOutW);
  // Should some code call TextOutA after all, it is recorded too.
  if (!Replace("TextOutA", &RecordTextOutA, &RealTextOutA)) RealTextOutA = &TextOutA;
  return ok;
}

// --- the cases -----------------------------------------------------------------

bool ParseSize(const std::string& text, int* w, int* h) {
  return std::sscanf(text.c_str(), "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

bool ParseTime(const std::string& text, std::tm* tm) {
  int y, mo, d, h, mi, s;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
  *tm = std::tm{};
  tm->tm_year = y - 1900;
  tm->tm_mon = mo - 1;
  tm->tm_mday = d;
  tm->tm_hour = h;
  tm->tm_min = mi;
  tm->tm_sec = s;
  return true;
}

// One frame as kelvane_snapshot draws it.
bool RenderCase(const std::string& caseLine) {
  std::istringstream in(caseLine);
  std::string variant, size, screen, time;
  double ticks = 0;
  int factor = 0;
  in >> variant >> size >> screen >> time >> ticks >> factor;
  kelvane::SceneState state;
  state.variant = variant == "saver" ? &kelvane::kSaverVariant : &kelvane::kWindowVariant;
  int w, h;
  std::tm tm;
  if (!in || !ParseSize(size, &w, &h) ||
      !ParseSize(screen, &state.screenWidth, &state.screenHeight) || !ParseTime(time, &tm))
    return false;
  kelvane::CreateBackBuffer(state, nullptr);
  if (!state.backBuffer) return false;
  kelvane::SetEngineSize(state, w, h, factor);
  state.lastSecond = tm.tm_sec;
  state.tickCount = ticks;
  g_traced = state.backBuffer;
  kelvane::RenderFrameAt(state, tm);
  g_traced = nullptr;
  kelvane::DestroyBackBuffer(state);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvane_trace <file of cases>\n");
    return 2;
  }
  std::ifstream cases(argv[1]);
  if (!cases) {
    std::fprintf(stderr, "kelvane_trace: cannot read %s\n", argv[1]);
    return 2;
  }
  if (!ReplaceAll()) {
    std::fprintf(stderr, "kelvane_trace: the program's GDI imports could not be replaced\n");
    return 1;
  }
  std::string caseLine;
  int n = 0;
  while (std::getline(cases, caseLine)) {
    if (!caseLine.empty() && caseLine.back() == '\r') caseLine.pop_back();
    if (caseLine.empty()) continue;
    g_out = "case " + std::to_string(n++) + "\n";
    if (!RenderCase(caseLine)) {
      std::fprintf(stderr, "kelvane_trace: cannot draw the case '%s'\n", caseLine.c_str());
      return 2;
    }
    g_out += "end\n";
    std::fwrite(g_out.data(), 1, g_out.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
