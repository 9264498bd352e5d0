// kelvane_replay: draws a frame trace of Linux (platform/gdi_trace.h) with the
// system's GDI, into a back buffer made as the programs make theirs, and
// writes what a window of the client size shows of it as a binary PPM. The
// caption (TextOutA's code page 932 bytes) is drawn as the programs draw it
// on Windows (platform/cp932.h).
//
//   kelvane_replay <trace> <screen W>x<H> <client W>x<H> <out.ppm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/win32.h"
#include "scene/back_buffer.h"

namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "kelvane_replay: %s\n", why.c_str());
  return 1;
}

// Null for a name outside the table, which sends Named on to the pens made by the trace.
HGDIOBJ StockByName(const std::string& name) {
  static const std::map<std::string, int> kStock = {
      {"WHITE_BRUSH", WHITE_BRUSH}, {"LTGRAY_BRUSH", LTGRAY_BRUSH}, {"GRAY_BRUSH", GRAY_BRUSH},
      {"DKGRAY_BRUSH", DKGRAY_BRUSH}, {"BLACK_BRUSH", BLACK_BRUSH}, {"NULL_BRUSH", NULL_BRUSH},
      {"WHITE_PEN", WHITE_PEN},     {"BLACK_PEN", BLACK_PEN},       {"NULL_PEN", NULL_PEN}};
  auto it = kStock.find(name);
  return it != kStock.end() ? GetStockObject(it->second) : nullptr;
}

// Base 16 accepts the "0x" prefix. The number is used unchanged as a COLORREF, red in the low
// byte: 0x0000FF is pure red.
COLORREF Colour(const std::string& text) {
  return static_cast<COLORREF>(std::stoul(text, nullptr, 16));
}

struct Replay {
  HDC dc;
  // The pens the trace made and has not deleted, by colour, oldest first.
  std::map<COLORREF, std::vector<HPEN>> pens;

  // The trace identifies a pen by its colour, not its handle, so of several live pens of one
  // colour the newest is taken.
  HGDIOBJ Named(const std::string& kind, const std::string& name) {
    if (HGDIOBJ stock = StockByName(name)) return stock;
    if (kind == "pen" && name.rfind("0x", 0) == 0) {
      auto& live = pens[Colour(name)];
      return live.empty() ? nullptr : live.back();
    }
    return nullptr;
  }

  // False ends the whole replay in main, whether the operation is unknown, an argument count is
  // wrong or GDI refuses the call.
  bool Do(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    std::vector<int> n;
    if (op == "CreatePen") {
      std::string colour;
      in >> colour;
      pens[Colour(colour)].push_back(CreatePen(PS_SOLID, 1, Colour(colour)));
      return true;
    }
    if (op == "SelectObject" || op == "DeleteObject") {
      std::string kind, name;
      in >> kind >> name;
      HGDIOBJ object = Named(kind, name);
      if (object == nullptr) return false;
      if (op == "SelectObject") return SelectObject(dc, object) != nullptr;
      auto& live = pens[Colour(name)];
      // The oldest pen of the colour that is not selected.
      for (auto it = live.begin(); it != live.end(); ++it) {
        // A pen must not be deleted while a DC has it selected. With pens A and B of one colour
        // and B selected, A goes; if the only one is selected, the line fails.
        if (GetCurrentObject(dc, OBJ_PEN) == *it) continue;
        DeleteObject(*it);
        live.erase(it);
        return true;
      }
      return false;
    }
    if (op == "TextOutA") {
      int x, y;
      std::string hex;
      in >> x >> y >> hex;
      std::string bytes;
      // Two hex digits make one byte: "8341" becomes 0x83, 0x41.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      return kelvane::TextOutCp932(dc, x, y, bytes.data(), static_cast<int>(bytes.size())) != FALSE;
    }
    // Stops at the first word that is not an integer, so "LineTo 10 20" gives {10, 20}; the counts
    // below must match exactly.
    for (int v; in >> v;) n.push_back(v);
    if (op == "MoveToEx" && n.size() == 2) return MoveToEx(dc, n[0], n[1], nullptr);
    if (op == "LineTo" && n.size() == 2) return LineTo(dc, n[0], n[1]);
    if (op == "Ellipse" && n.size() == 4) return Ellipse(dc, n[0], n[1], n[2], n[3]);
    if (op == "Arc" && n.size() == 8)
      return Arc(dc, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
    if (op == "PatBlt" && line.find("PATCOPY") != std::string::npos) {
      // Skips the seven characters of "PatBlt " to reach the four numbers. Other raster operations
      // than PATCOPY fall through to false.
      std::istringstream args(line.substr(7));
      int x, y, w, h;
      args >> x >> y >> w >> h;
      return PatBlt(dc, x, y, w, h, PATCOPY);
    }
    return false;
  }
};

// Both numbers must be read and be above zero, so "640x" and "0x480" are refused.
bool ParseSize(const char* text, int* w, int* h) {
  return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int screenW, screenH, clientW, clientH;
  if (argc != 5 || !ParseSize(argv[2], &screenW, &screenH) ||
      !ParseSize(argv[3], &clientW, &clientH))
    return Fail("usage: kelvane_replay <trace> <screen WxH> <client WxH> <out.ppm>");
  std::ifstream trace(argv[1], std::ios::binary);
  if (!trace) return Fail(std::string("cannot read ") + argv[1]);

  // Drawing happens at the full screen size; the client size only decides how much is copied out
  // at the end.
  kelvane::ScopedOffscreen buffer(nullptr, screenW, screenH);
  if (!buffer.dc()) return Fail("cannot make the back buffer");
  Replay replay{buffer.dc(), {}};
  std::string line;
  // Blank lines are skipped but still counted, so the number in a failure message is the line's
  // place in the trace.
  for (int number = 1; std::getline(trace, line); ++number) {
    // The trace is opened in binary mode, which leaves the carriage return of a CRLF ending on the
    // line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && !replay.Do(line))
      return Fail("line " + std::to_string(number) + " cannot be drawn: " + line);
  }

  // What the window shows: the buffer's top-left corner, the client's size.
  const int w = clientW < screenW ? clientW : screenW;
  // The smaller size wins, so the copy stays inside the buffer: a client of 800x600 on a screen of
  // 640x480 gives 640x480.
  const int h = clientH < screenH ? clientH : screenH;
  // Copied out with BitBlt, as the programs put it into their window.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  // A negative height makes the rows run from the top down, the order in which a PPM stores them.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC copyDC = CreateCompatibleDC(nullptr);
  if (!copy || !copyDC) return Fail("cannot make the copy");
  HGDIOBJ first = SelectObject(copyDC, copy);
  if (!BitBlt(copyDC, 0, 0, w, h, buffer.dc(), 0, 0, SRCCOPY)) return Fail("cannot copy");
  // GDI may batch its calls; the copy must be finished before the bits are read directly.
  GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  // Binary mode keeps a pixel byte of 0x0A from being written as two bytes.
  std::FILE* out = std::fopen(argv[4], "wb");
  if (!out) return Fail(std::string("cannot write ") + argv[4]);
  std::fprintf(out, "P6\n%d %d\n255\n", w, h);
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Pixels of 32 bits leave no padding at a row's end, so the index needs only the width.
      std::uint32_t p = pixels[static_cast<std::size_t>(y) * w + x];
      // Red sits in bits 16 to 23 and blue lowest, and each cast keeps the low byte: 0x00123456 is
      // written as 12 34 56.
      row[x * 3] = static_cast<unsigned char>(p >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(p);
    }
    std::fwrite(row.data(), 1, row.size(), out);
  }
  // The DC gets its first bitmap back, since a bitmap cannot be deleted while selected.
  SelectObject(copyDC, first);
  DeleteDC(copyDC);
  DeleteObject(copy);
  // Closing flushes what is still buffered, so a write that fails only then also gives exit code
  // 1.
  return std::fclose(out) == 0 ? 0 : Fail(std::string("cannot write ") + argv[4]);
}
