/*
 * Records a DC's drawing calls as text while the DC goes on drawing. A surface wrapped around the
 * DC's own one appends a line for a call and then hands the call on unchanged. StartTrace builds
 * the wrapper and StopTrace drops it. The DC's traceOut pointer tells both whether a trace is
 * already attached, which keeps the count held through CountTrace balanced.
 */
#include <cstdio>
#include <string>

#include "platform/gdi/objects.h"
#include "platform/gdi/text.h"
#include "platform/gdi_trace.h"

namespace kelvane::gdi {

namespace {

class TraceSurface final : public Surface {
 public:
  TraceSurface(Surface* inner, std::string* out) : inner_(inner), out_(out) {}

  void Selected(const char* kind, HGDIOBJ object) override {
    (void)kind;
    Line("SelectObject " + DescribeObject(object));
    inner_->Selected(kind, object);
  }
  void MoveTo(int x, int y) override {
    Ints("MoveToEx", {x, y});
    inner_->MoveTo(x, y);
  }
  void LineTo(const Paint& paint, int x, int y) override {
    Ints("LineTo", {x, y});
    inner_->LineTo(paint, x, y);
  }
  void Ellipse(const Paint& paint, int l, int t, int r, int b) override {
    Ints("Ellipse", {l, t, r, b});
    inner_->Ellipse(paint, l, t, r, b);
  }
  void Arc(const Paint& paint, int l, int t, int r, int b, int xs, int ys,
           int xe, int ye) override {
    Ints("Arc", {l, t, r, b, xs, ys, xe, ye});
    inner_->Arc(paint, l, t, r, b, xs, ys, xe, ye);
  }
  bool TextOut(int x, int y, const char* bytes, int length) override {
    std::string line = "TextOutA " + std::to_string(x) + " " + std::to_string(y);
    // Null bytes or a length outside 1 to kMaxBytes leave only the coordinates on the line; the
    // call is still forwarded with the arguments as passed.
    if (bytes != nullptr && length > 0 && length <= text::kMaxBytes) {
      static const char kHex[] = "0123456789ABCDEF";
      line.push_back(' ');
      for (int i = 0; i < length; ++i) {
        // Without the cast a negative char would index before kHex. Byte 0x8E gives 8 and 14,
        // written as "8E".
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        line.push_back(kHex[c >> 4]);
        line.push_back(kHex[c & 15]);
      }
    }
    Line(line);
    return inner_->TextOut(x, y, bytes, length);
  }
  bool PatBlt(const Paint& paint, int x, int y, int w, int h,
              DWORD rop) override {
    std::string line = "PatBlt " + std::to_string(x) + " " + std::to_string(y) +
                       " " + std::to_string(w) + " " + std::to_string(h) + " " +
                       RopName(rop);
    // Written before the call is forwarded, so the line stays even when the inner surface returns
    // false.
    Line(line);
    return inner_->PatBlt(paint, x, y, w, h, rop);
  }

  void Fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
            std::uint32_t pixel) override {
    // Fill, SetPixel, CopyFrom and Pixels are forwarded without a line, because the trace format
    // has none for them.
    inner_->Fill(x0, y0, x1, y1, pixel);
  }
  bool SetPixel(int x, int y, std::uint32_t pixel) override {
    return inner_->SetPixel(x, y, pixel);
  }
  void CopyFrom(int x, int y, int w, int h, BitmapData* srcBitmap,
                const raster::Canvas& src, int sx, int sy) override {
    inner_->CopyFrom(x, y, w, h, srcBitmap, src, sx, sy);
  }
  bool Pixels(raster::Canvas* canvas) override { return inner_->Pixels(canvas); }

 private:
  void Line(const std::string& s) {
    out_->append(s);
    out_->push_back('\n');
  }
  void Ints(const char* name, std::initializer_list<int> values) {
    std::string s = name;
    for (int v : values) {
      s.push_back(' ');
      s += std::to_string(v);
    }
    Line(s);
  }
  static std::string RopName(DWORD rop) {
    if (rop == PATCOPY) return "PATCOPY";
    if (rop == SRCCOPY) return "SRCCOPY";
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(rop));
    return buf;
  }

  // Neither pointer is owned: the surface and the string must both outlive this object.
  Surface* inner_;
  std::string* out_;
};

}  // namespace

std::unique_ptr<Surface> MakeTraceSurface(Surface* inner, std::string* out) {
  return std::make_unique<TraceSurface>(inner, out);
}

bool StartTrace(HDC hdc, std::string* out) {
  Object* o = Use(hdc, Kind::kDc);
  if (o == nullptr || out == nullptr) return false;
  // Must run before traceOut is replaced: attaching again finds it set and does not count the DC
  // twice.
  if (o->dc->traceOut == nullptr) CountTrace(1);
  o->dc->traceOut = out;
  // Wraps the DC's own surface, not a trace already there, so attaching again does not record each
  // call twice.
  o->dc->trace = MakeTraceSurface(o->dc->surface.get(), out);
  o->dc->UpdateDirect();
  return true;
}

void StopTrace(HDC hdc) {
  Object* o = Find(hdc, Kind::kDc);
  if (o == nullptr) return;
  // A second StopTrace finds traceOut null and leaves the count alone.
  if (o->dc->traceOut != nullptr) CountTrace(-1);
  o->dc->traceOut = nullptr;
  o->dc->trace.reset();
  o->dc->UpdateDirect();
}

}  // namespace kelvane::gdi
