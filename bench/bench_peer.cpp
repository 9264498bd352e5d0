// The drawing layer against a general-purpose 2D library: the operations of
// one real 1920 x 1080 frame, recorded once through the frame trace, replayed
// into our memory DC and into a Cairo image surface (no antialiasing, 1-pixel
// lines, the same integer coordinates at pixel centres). Also each kind of
// operation alone, to show where each side spends its time.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/frame_setup.h"
#include "platform/gdi_trace.h"

namespace {

// Records the drawing calls of one frame as trace text, parses them into a list and replays that
// list through GDI calls and through Cairo. Frame records and parses on its first use and keeps
// the result, so both sides draw from the same calls. Selection gives a benchmark the whole list
// or a filtered copy before its timed loop starts. The list must be replayed in order, because
// pens, brushes and the current position set by one call are used by later ones.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kPi = 3.141592653589793;

enum class Op { kCreatePen, kSelectPen, kSelectBrush, kDeletePen, kPatBlt, kMoveTo, kLineTo,
                kEllipse, kArc, kText };

// One recorded call. The meaning of v depends on op: LineTo uses two values, PatBlt four and Arc
// all eight. When stock is not -1 it decides the pen or brush, and colour stays 0.
struct Call {
  Op op;
  int v[8] = {};
  unsigned colour = 0;     // pens: COLORREF; brushes: COLORREF of the stock brush
  int stock = -1;          // a stock object's index, or -1
  std::string text;        // TextOutA's bytes
};

// The one frame: the saver at 10:08:27 plus 4 ticks, as kelvane_snapshot
// --variant saver --size 1920x1080 --time 2006-03-04T10:08:27 --ticks 4.
std::string RecordFrame() {
  kelvane::ScopedOffscreen buffer(nullptr, kWidth, kHeight);
  kelvane::SceneState state =
      kelvane::bench::MakeScene(buffer.dc(), buffer.bitmap(), kWidth, kHeight, kWidth, kHeight);
  std::tm time = kelvane::bench::BenchTime();
  // Ten ticks make a second, so 27 seconds and 4 ticks are tick 274. The scene is stepped before
  // the trace starts, which leaves only the calls of RenderFrameAt to be recorded.
  kelvane::bench::StepTo(state, time, 274);
  std::string trace;
  kelvane::gdi::StartTrace(buffer.dc(), &trace);
  kelvane::RenderFrameAt(state, time);
  kelvane::gdi::StopTrace(buffer.dc());
  return trace;
}

// Returns -1 for a name outside the table. Stock indices start at 0, so -1 cannot be mistaken for
// one, and Parse then reads the word as a colour.
int StockIndex(const std::string& name) {
  static const std::map<std::string, int> kStock = {
      {"WHITE_BRUSH", WHITE_BRUSH}, {"BLACK_BRUSH", BLACK_BRUSH}, {"NULL_BRUSH", NULL_BRUSH},
      {"BLACK_PEN", BLACK_PEN},     {"WHITE_PEN", WHITE_PEN},     {"NULL_PEN", NULL_PEN}};
  auto it = kStock.find(name);
  return it == kStock.end() ? -1 : it->second;
}

// Turns each trace line into one Call. The first word picks the operation and the rest are its
// arguments. An unknown name aborts, since leaving a call out would make the replayed frame differ
// from the recorded one.
std::vector<Call> Parse(const std::string& trace) {
  std::vector<Call> calls;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    Call c{};
    if (name == "CreatePen" || name == "DeleteObject" || name == "SelectObject") {
      std::string kind, what;
      // A CreatePen line goes straight to the colour, while the other two name the kind of object
      // first.
      if (name == "CreatePen") {
        kind = "pen";
        in >> what;
      } else {
        in >> kind >> what;
      }
      c.stock = StockIndex(what);
      // Colours are hexadecimal without needing a prefix: FF00 becomes 0xFF00, which is pure green
      // as a COLORREF.
      if (c.stock < 0) c.colour = static_cast<unsigned>(std::strtoul(what.c_str(), nullptr, 16));
      if (name == "CreatePen") c.op = Op::kCreatePen;
      else if (name == "DeleteObject") c.op = Op::kDeletePen;
      else c.op = kind == "pen" ? Op::kSelectPen : Op::kSelectBrush;
      if (c.op == Op::kSelectBrush && c.stock < 0) std::abort();  // the frame uses stock brushes
    } else if (name == "TextOutA") {
      std::string hex;
      c.op = Op::kText;
      in >> c.v[0] >> c.v[1] >> hex;
      // Two hex digits make one byte, so 4142 gives the bytes 0x41 and 0x42. A lone last digit is
      // ignored.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        c.text.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    } else {
      // The number of integers to read for this operation; the rest of v stays zero.
      int count = 0;
      if (name == "PatBlt") c.op = Op::kPatBlt, count = 4;
      else if (name == "MoveToEx") c.op = Op::kMoveTo, count = 2;
      else if (name == "LineTo") c.op = Op::kLineTo, count = 2;
      else if (name == "Ellipse") c.op = Op::kEllipse, count = 4;
      else if (name == "Arc") c.op = Op::kArc, count = 8;
      else std::abort();  // a call this replay does not know
      for (int i = 0; i < count; ++i) in >> c.v[i];
    }
    calls.push_back(c);
  }
  return calls;
}

const std::vector<Call>& Frame() {
  // A function-local static is set up once, on the first call, so recording happens a single time
  // however many benchmarks run.
  static const std::vector<Call> calls = Parse(RecordFrame());
  return calls;
}

// The frame with only the calls of one kind of drawing (plus the pens and the
// fill they need), for the breakdown.
std::vector<Call> Only(Op keep) {
  std::vector<Call> out;
  for (const Call& c : Frame()) {
    // Pen and brush calls are not drawing and pass whatever keep is. PatBlt counts as drawing, so
    // it is dropped unless asked for.
    bool drawing = c.op == Op::kPatBlt || c.op == Op::kMoveTo || c.op == Op::kLineTo ||
                   c.op == Op::kEllipse || c.op == Op::kArc || c.op == Op::kText;
    // LineTo starts at the current position, so lines without their MoveToEx calls would join up
    // in the wrong places.
    bool wanted = c.op == keep || (keep == Op::kLineTo && c.op == Op::kMoveTo);
    if (!drawing || wanted) out.push_back(c);
  }
  return out;
}

// --- ours ---------------------------------------------------------------------

class GdiReplay {
 public:
  GdiReplay() : buffer_(nullptr, kWidth, kHeight) {}
  // Makes the recorded calls again on one buffer that lives as long as the object. Creating and
  // deleting pens is part of the replayed work, as it was in the frame.
  void Run(const std::vector<Call>& calls) {
    HDC dc = buffer_.dc();
    for (const Call& c : calls) {
      switch (c.op) {
        case Op::kCreatePen:
          // Pens are found again by colour, because the trace has no handles. A later run creates
          // the pen afresh and overwrites the old handle left in the map.
          pens_[c.colour] = CreatePen(PS_SOLID, 1, c.colour);
          break;
        case Op::kSelectPen:
          SelectObject(dc, c.stock >= 0 ? GetStockObject(c.stock) : pens_[c.colour]);
          break;
        case Op::kSelectBrush:
          // Parse aborts on any brush that is not a stock one, so the index is valid here.
          SelectObject(dc, GetStockObject(c.stock));
          break;
        case Op::kDeletePen:
          DeleteObject(pens_[c.colour]);
          break;
        case Op::kPatBlt:
          PatBlt(dc, c.v[0], c.v[1], c.v[2], c.v[3], PATCOPY);
          break;
        case Op::kMoveTo:
          MoveToEx(dc, c.v[0], c.v[1], nullptr);
          break;
        case Op::kLineTo:
          LineTo(dc, c.v[0], c.v[1]);
          break;
        case Op::kEllipse:
          Ellipse(dc, c.v[0], c.v[1], c.v[2], c.v[3]);
          break;
        case Op::kArc:
          Arc(dc, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], c.v[6], c.v[7]);
          break;
        case Op::kText:
          TextOutA(dc, c.v[0], c.v[1], c.text.data(), static_cast<int>(c.text.size()));
          break;
      }
    }
  }

 private:
  kelvane::ScopedOffscreen buffer_;
  std::map<unsigned, HPEN> pens_;
};

// --- Cairo --------------------------------------------------------------------

std::string Utf8FromCp932(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  // Without a converter the bytes are returned unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
  // Four output bytes per input byte leave ample room, so the conversion cannot run out of space.
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  char* o = out.data();
  std::size_t inLeft = bytes.size(), outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // iconv lowers outLeft by what it wrote. For 10 input bytes the buffer has 44; if 30 are left,
  // the text is 14 bytes long.
  out.resize(out.size() - outLeft);
  return out;
}

class CairoReplay {
 public:
  CairoReplay() {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cr_ = cairo_create(surface_);
    // Smoothed edges would be extra work that the GDI side does not do.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr_, 1.0);
    cairo_select_font_face(cr_, "IPAGothic", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, 16.0);
    cairo_font_options_t* options = cairo_font_options_create();
    // Text has its own antialiasing setting, which the one on the context does not cover.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(cr_, options);
    // Cairo keeps its own copy of the options, so they can be freed at once.
    cairo_font_options_destroy(options);
  }
  ~CairoReplay() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  CairoReplay(const CairoReplay&) = delete;
  CairoReplay& operator=(const CairoReplay&) = delete;

  // Cairo has no selected pen, brush or GDI position, so those calls only update members that
  // later drawing reads. Creating and deleting pens therefore costs nothing here.
  void Run(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      switch (c.op) {
        case Op::kCreatePen:
        case Op::kDeletePen:
          break;
        case Op::kSelectPen:
          pen_ = c.stock == BLACK_PEN ? 0x000000 : c.stock == WHITE_PEN ? 0xFFFFFF : c.colour;
          break;
        case Op::kSelectBrush:
          brushNull_ = c.stock == NULL_BRUSH;
          brush_ = c.stock == BLACK_BRUSH ? 0x000000 : 0xFFFFFF;
          break;
        case Op::kPatBlt:
          // A null brush paints nothing, so the fill is skipped rather than done in some colour.
          if (brushNull_) break;
          Source(brush_);
          cairo_rectangle(cr_, c.v[0], c.v[1], c.v[2], c.v[3]);
          cairo_fill(cr_);
          break;
        case Op::kMoveTo:
          x_ = c.v[0];
          y_ = c.v[1];
          break;
        case Op::kLineTo:
          Source(pen_);
          // Pixel centres lie at half coordinates: the centre of column 10 is at 10.5. A line one
          // unit wide along a whole coordinate would straddle two columns.
          cairo_move_to(cr_, x_ + 0.5, y_ + 0.5);
          cairo_line_to(cr_, c.v[0] + 0.5, c.v[1] + 0.5);
          cairo_stroke(cr_);
          // The end of a line is the start of the next, as with LineTo, so a chain of lines needs
          // only one move.
          x_ = c.v[0];
          y_ = c.v[1];
          break;
        case Op::kEllipse:
          Curve(c, false);
          break;
        case Op::kArc:
          Curve(c, true);
          break;
        case Op::kText:
          Text(c);
          break;
      }
    }
    // Finishes any drawing Cairo has put off, so that its cost falls inside the timed run.
    cairo_surface_flush(surface_);
  }

 private:
  void Source(unsigned colourref) {
    // A COLORREF keeps red in its lowest byte, then green, then blue: 0x0000FF becomes (1, 0, 0).
    cairo_set_source_rgb(cr_, (colourref & 0xFF) / 255.0, ((colourref >> 8) & 0xFF) / 255.0,
                         ((colourref >> 16) & 0xFF) / 255.0);
  }
  // The ellipse through the centres of the box's extreme pixels, whole or
  // counterclockwise on screen from the start ray to the end ray.
  void Curve(const Call& c, bool arc) {
    // The right and bottom edges of a GDI box are exclusive. A box from 810 to 1110 covers pixels
    // 810 to 1109, whose centres are 810.5 and 1109.5, giving centre 960 and radius 149.5.
    const double cx = (c.v[0] + c.v[2] - 1) * 0.5 + 0.5;
    const double cy = (c.v[1] + c.v[3] - 1) * 0.5 + 0.5;
    const double rx = (c.v[2] - c.v[0] - 1) * 0.5;
    const double ry = (c.v[3] - c.v[1] - 1) * 0.5;
    // A box one pixel wide or high has radius 0. Scaling by zero cannot be inverted and would put
    // the context into an error state that stops all later drawing.
    if (!(rx > 0 && ry > 0)) return;
    Source(pen_);
    cairo_save(cr_);
    cairo_translate(cr_, cx, cy);
    cairo_scale(cr_, rx, ry);
    if (arc) {
      // The angles are taken after dividing by the radii, because the arc below is laid on a unit
      // circle. In an ellipse the plain angle of the ray would meet the curve at another point.
      const double a0 = std::atan2((c.v[5] + 0.5 - cy) / ry, (c.v[4] + 0.5 - cx) / rx);
      const double a1 = std::atan2((c.v[7] + 0.5 - cy) / ry, (c.v[6] + 0.5 - cx) / rx);
      // With y pointing down, growing angles turn clockwise on screen, so the negative direction
      // gives GDI's counterclockwise arc.
      cairo_arc_negative(cr_, 0, 0, 1, a0, a1);
    } else {
      cairo_arc(cr_, 0, 0, 1, 0, 2 * kPi);
    }
    // The scale is undone before stroking, or it would widen the pen by the radii too. The path
    // survives, since it is not part of the saved state.
    cairo_restore(cr_);
    cairo_stroke(cr_);
  }
  void Text(const Call& c) {
    auto it = utf8_.find(c.text);
    // Each distinct text is converted once, so later runs do not pay for iconv.
    if (it == utf8_.end()) it = utf8_.emplace(c.text, Utf8FromCp932(c.text)).first;
    cairo_text_extents_t extents;
    cairo_font_extents_t font;
    cairo_text_extents(cr_, it->second.c_str(), &extents);
    cairo_font_extents(cr_, &font);
    Source(0xFFFFFF);
    // TextOutA by default also paints the background behind the letters. The white box does the
    // same, as wide as the text's advance and as high as the font.
    cairo_rectangle(cr_, c.v[0], c.v[1], extents.x_advance, font.ascent + font.descent);
    cairo_fill(cr_);
    Source(0x000000);
    // Cairo places text by its baseline, while the recorded y is the top, so the ascent is added.
    cairo_move_to(cr_, c.v[0], c.v[1] + font.ascent);
    cairo_show_text(cr_, it->second.c_str());
  }

  cairo_surface_t* surface_;
  cairo_t* cr_;
  // This state starts as in a new DC, with a black pen, a white brush and position (0, 0). It is
  // not reset between runs, just as the DC on the other side keeps its own.
  unsigned pen_ = 0;
  unsigned brush_ = 0xFFFFFF;
  bool brushNull_ = false;
  int x_ = 0, y_ = 0;
  std::map<std::string, std::string> utf8_;
};

// --- the benchmarks -------------------------------------------------------------

std::vector<Call> Selection(int which) {
  // The numbers must keep the order of kSelectionNames, which Label indexes with the same
  // argument. Zero falls to the default and gives the whole frame.
  switch (which) {
    case 1: return Only(Op::kLineTo);
    case 2: return Only(Op::kArc);
    case 3: return Only(Op::kEllipse);
    case 4: return Only(Op::kText);
    default: return Frame();
  }
}
const char* kSelectionNames[] = {"whole frame", "lines only", "arcs only", "ellipses only",
                                 "text only"};

void Label(benchmark::State& state, const std::vector<Call>& calls) {
  state.SetLabel(kSelectionNames[state.range(0)]);
  // Counts every call in the list, so a filtered selection includes its pen and brush calls.
  state.counters["calls"] = static_cast<double>(calls.size());
}

void BM_ReplayOurs(benchmark::State& state) {
  // The list is copied and filtered before the loop, so only the replay is timed.
  const std::vector<Call> calls = Selection(static_cast<int>(state.range(0)));
  GdiReplay replay;
  for (auto _ : state) {
    replay.Run(calls);
    benchmark::ClobberMemory();
  }
  Label(state, calls);
}
// Both ends of the range are included, one run for each name in kSelectionNames.
BENCHMARK(BM_ReplayOurs)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_ReplayCairo(benchmark::State& state) {
  const std::vector<Call> calls = Selection(static_cast<int>(state.range(0)));
  // The surface, context and font settings are made once outside the loop, as the GDI buffer is,
  // so neither side is charged for setup.
  CairoReplay replay;
  for (auto _ : state) {
    replay.Run(calls);
    benchmark::ClobberMemory();
  }
  Label(state, calls);
}
BENCHMARK(BM_ReplayCairo)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
