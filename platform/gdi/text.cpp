/*
 * Draws and measures code page 932 text with one font shared by the whole process. A string is
 * decoded to UTF-32, measured by summing glyph advances, and then painted as a white box with
 * 1-bit glyph masks on top. Draw and Extent share the decoding and measuring steps, which keeps
 * their sizes in agreement. The face is loaded on demand, and a failed load is remembered until
 * another font file is chosen. Changing the size or the file empties the glyph cache, since cached
 * bitmaps fit only one face and size.
 */
#include "platform/gdi/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "platform/program_name.h"

namespace kelvane::gdi::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// A copy of one rendered glyph. FreeType reuses its glyph slot on the next load, so the bits have
// to be held here.
struct Glyph {
  int left = 0;  // from the pen position to the bitmap's left column
  int top = 0;   // from the baseline up to the bitmap's top row
  int width = 0;
  int rows = 0;
  int pitch = 0;  // bytes a row, most significant bit first
  int advance = 0;
  std::vector<std::uint8_t> bits;
};

struct Font {
  // Set once a load has been attempted, whether or not it worked; a null face with tried set means
  // there is no font to draw with.
  bool tried = false;
  std::string file;  // empty: ask fontconfig
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int pixelSize = 16;
  int ascent = 0;
  int descent = 0;
  std::unordered_map<char32_t, Glyph> glyphs;

  bool noFonts = false;  // fontconfig answered, and knows no font at all
  bool iconvTried = false;
  // This is also what iconv_open returns on failure, so one comparison covers both cases.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

// Gives the shared state without loading anything; code that needs the face goes through Loaded.
Font& F() {
  static Font* font = new Font;  // lives for the process
  return *font;
}

// Text drawn without its glyphs is only boxes: the user is told why, once
// for the life of the process.
void SayGlyphsAreMissing(const Font& f) {
  // One flag serves both messages, so whichever cause comes up first is the only one reported.
  static bool said = false;
  if (said) return;
  said = true;
  std::fprintf(stderr,
               f.face == nullptr
                   ? "%s: fontconfig knows no font; text shows as a blank box\n"
                   : "%s: the font fontconfig found has no glyphs for some characters of the "
                     "text; they show as boxes\n",
               kelvane::ProgramName());
  std::fflush(stderr);
}

// Asks fontconfig once, through a configuration of our own that is dropped
// again (the global one would stay allocated for the life of the process).
bool FindFontFile(std::string* path, int* index, bool* noFonts) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return false;
  const FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
  *noFonts = fonts == nullptr || fonts->nfont == 0;
  bool found = false;
  // The names are tried in order until a match yields a file path.
  for (const char* name : {"IPAGothic:lang=ja", "sans-serif:lang=ja", "sans-serif"}) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    if (pattern == nullptr) continue;
    // Both substitutions have to be applied to the pattern before FcFontMatch can compare it
    // properly.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) continue;
    FcChar8* file = nullptr;
    int idx = 0;
    // The string belongs to match, so the path is copied out before match is destroyed.
    found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (found) {
      // The index picks a face within a font collection; a match that has none uses the first
      // face.
      if (FcPatternGetInteger(match, FC_INDEX, 0, &idx) != FcResultMatch) idx = 0;
      *path = reinterpret_cast<const char*>(file);
      *index = idx;
    }
    FcPatternDestroy(match);
    if (found) break;
  }
  FcConfigDestroy(config);
  return found;
}

// Must run after each change of face or pixel size. If the size cannot be set the face is dropped,
// and as tried stays set, later text is handled as having no font.
void ApplySize(Font& f) {
  f.glyphs.clear();
  f.ascent = f.descent = 0;
  if (f.face == nullptr) return;
  if (FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(f.pixelSize)) != 0) {
    FT_Done_Face(f.face);
    f.face = nullptr;
    return;
  }
  const FT_Size_Metrics& m = f.face->size->metrics;
  // FreeType metrics are in 1/64 pixel, rounded up here so that the box is tall enough: an
  // ascender of 912 (14.25 pixels) gives (912 + 63) >> 6 = 15. The descender is negative below the
  // baseline, hence the changed sign.
  f.ascent = static_cast<int>((m.ascender + 63) >> 6);
  f.descent = static_cast<int>((-m.descender + 63) >> 6);
  // A face that reports no height would give an empty box, so the pixel size stands in.
  if (f.ascent + f.descent <= 0) {
    f.ascent = f.pixelSize;
    f.descent = 0;
  }
}

// Clearing tried is what makes the next Loaded call load again; the FreeType library is kept for
// reuse.
void Unload(Font& f) {
  f.glyphs.clear();
  if (f.face != nullptr) FT_Done_Face(f.face);
  f.face = nullptr;
  f.tried = false;
}

Font& Loaded() {
  Font& f = F();
  if (f.tried) return f;
  // Set before any step that can fail, so that a missing font is not searched for again with every
  // string.
  f.tried = true;
  if (f.library == nullptr && FT_Init_FreeType(&f.library) != 0) {
    f.library = nullptr;
    return f;
  }
  std::string path = f.file;
  int index = 0;
  // A chosen file skips fontconfig altogether and uses face index 0.
  if (path.empty() && !FindFontFile(&path, &index, &f.noFonts)) return f;
  if (FT_New_Face(f.library, path.c_str(), index, &f.face) != 0) {
    f.face = nullptr;
    return f;
  }
  ApplySize(f);
  return f;
}

// --- decoding ----------------------------------------------------------------

std::u32string Decode(const char* bytes, int length) {
  std::u32string out;
  Font& f = F();
  if (!f.iconvTried) {
    f.iconvTried = true;
    f.cd = iconv_open("UTF-32LE", "CP932");
  }
  if (f.cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: ASCII stays, everything else is unreadable.
    for (int i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      out.push_back(c < 0x80 ? c : kReplacement);
    }
    return out;
  }
  // Clears any conversion state left by the previous string, as the descriptor is shared between
  // calls.
  iconv(f.cd, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> buf(4 * static_cast<std::size_t>(length) + 8);
  char* in = const_cast<char*>(bytes);
  std::size_t inLeft = static_cast<std::size_t>(length);
  while (inLeft > 0) {
    char* o = buf.data();
    std::size_t oLeft = buf.size();
    std::size_t r = iconv(f.cd, &in, &inLeft, &o, &oLeft);
    // Saved at once, because push_back below may allocate and change errno.
    int err = errno;
    // Runs even after an error, so that the characters converted before a bad byte come out ahead
    // of its replacement mark.
    for (char* p = buf.data(); p + 4 <= o; p += 4) {
      auto u = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(p[i])); };
      // Joins four little-endian bytes: 42 30 00 00 becomes 0x3042. The cast to unsigned char
      // above stops bytes from 0x80 up being sign-extended.
      out.push_back(u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24));
    }
    if (r != static_cast<std::size_t>(-1)) break;
    if (err == EILSEQ) {  // an invalid byte: mark it and go on after it
      out.push_back(kReplacement);
      // iconv leaves the input pointer at the bad byte, so stepping over it by hand is what lets
      // the loop advance.
      ++in;
      --inLeft;
      iconv(f.cd, nullptr, nullptr, nullptr, nullptr);
    } else if (err == EINVAL) {  // a lead byte with nothing after it
      out.push_back(kReplacement);
      break;
    } else if (err != E2BIG) {
      break;
    }
  }
  return out;
}

// ASCII and the half-width katakana range U+FF61 to U+FF9F count as single width, everything else
// as double. It matters only when text is measured without a face.
bool Wide(char32_t c) {
  return !(c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F));
}

// --- glyphs ------------------------------------------------------------------

// A hollow box, for text the face cannot show.
Glyph BoxGlyph(const Font& f) {
  Glyph g;
  // At least 3 pixels each way leaves a hole inside the frame. At pixel size 16 the box is 8 wide
  // and advances by 9, which keeps neighbouring boxes apart.
  int w = std::max(3, f.pixelSize / 2);
  g.advance = w + 1;
  g.width = w;
  g.rows = std::max(3, f.ascent - 1);
  g.left = 0;
  // Equal to the row count, so the box's bottom row sits just above the baseline.
  g.top = std::max(3, f.ascent - 1);
  g.pitch = (w + 7) / 8;
  g.bits.assign(static_cast<std::size_t>(g.pitch) * g.rows, 0);
  for (int y = 0; y < g.rows; ++y)
    for (int x = 0; x < w; ++x)
      if (y == 0 || y == g.rows - 1 || x == 0 || x == w - 1)
        g.bits[static_cast<std::size_t>(y) * g.pitch + x / 8] |=
            static_cast<std::uint8_t>(0x80 >> (x % 8));
  return g;
}

// The cache holds more than any caption needs; past this it starts afresh
// rather than grow without bound on arbitrary text.
constexpr std::size_t kMaxCachedGlyphs = 4096;

// The glyph of c; the reference is valid until the next call.
const Glyph& GlyphFor(Font& f, char32_t c) {
  // Callers must have checked that f.face is not null, since a cache miss goes straight to
  // FreeType.
  auto it = f.glyphs.find(c);
  if (it != f.glyphs.end()) return it->second;
  // Emptying the cache destroys every stored glyph, which is why an earlier reference cannot be
  // held across calls.
  if (f.glyphs.size() >= kMaxCachedGlyphs) f.glyphs.clear();
  Glyph g;
  FT_UInt index = FT_Get_Char_Index(f.face, c);
  // Index 0 is the face's own missing-glyph shape and is normally drawn as such. For the
  // replacement mark it is passed over in favour of BoxGlyph, which also serves when loading
  // fails.
  bool loaded = !(c == kReplacement && index == 0) &&
                FT_Load_Glyph(f.face, index,
                              FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0;
  if (index == 0) SayGlyphsAreMissing(f);  // the face has none for c
  if (!loaded) {
    g = BoxGlyph(f);
  } else {
    FT_GlyphSlot slot = f.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    // Rows are repacked without padding, so this pitch can differ from the FreeType bitmap's.
    g.pitch = (g.width + 7) / 8;
    // Rounds 1/64 pixels to the nearest whole one: 544 (8.5 pixels) gives 576 >> 6 = 9.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.bits.assign(static_cast<std::size_t>(g.pitch) * g.rows, 0);
    for (int y = 0; y < g.rows; ++y) {
      const unsigned char* row =
          bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;  // pitch may be < 0
      for (int x = 0; x < g.width; ++x) {
        // A mono bitmap is read bit by bit and a gray one is cut at half intensity; other pixel
        // modes give a blank glyph that still advances.
        bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] & (0x80 >> (x & 7))) != 0
                  : bm.pixel_mode == FT_PIXEL_MODE_GRAY ? row[x] >= 128
                                                        : false;
        if (on)
          g.bits[static_cast<std::size_t>(y) * g.pitch + x / 8] |=
              static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return f.glyphs.emplace(c, std::move(g)).first->second;
}

bool Usable(const char* bytes, int length) {
  return bytes != nullptr && length > 0 && length <= kMaxBytes;
}

// Without a face, at pixel size 16, one ASCII letter and one kanji measure 8 + 16 = 24 wide and 16
// high. With a face, measuring renders the glyphs into the cache, where Draw then finds them.
void Measure(Font& f, const std::u32string& text, std::int64_t* w, int* h) {
  *w = 0;
  if (f.face == nullptr) {
    int half = f.pixelSize / 2;
    for (char32_t c : text) *w += Wide(c) ? 2 * half : half;
    *h = f.pixelSize;
    return;
  }
  for (char32_t c : text) *w += GlyphFor(f, c).advance;
  *h = f.ascent + f.descent;
}

}  // namespace

raster::Rect Draw(const raster::Canvas& canvas, int x, int y, const char* bytes,
                  int length) {
  if (!Usable(bytes, length)) return raster::Rect{};
  Font& f = Loaded();
  std::u32string text = Decode(bytes, length);
  std::int64_t w = 0;
  int h = 0;
  Measure(f, text, &w, &h);
  std::int64_t x1 = static_cast<std::int64_t>(x) + w;
  std::int64_t y1 = static_cast<std::int64_t>(y) + h;
  // The white box must go down first, or it would cover the glyphs.
  raster::FillRect(canvas, x, y, x1, y1, kWhite);
  if (f.face == nullptr && f.noFonts) SayGlyphsAreMissing(f);
  if (f.face != nullptr) {
    std::int64_t pen = x;
    std::int64_t baseline = static_cast<std::int64_t>(y) + f.ascent;
    for (char32_t c : text) {
      // Later glyphs start beyond the right edge, so long text stops here. Glyphs left of the
      // canvas are still walked, to bring pen forward.
      if (pen >= canvas.width) break;
      const Glyph& g = GlyphFor(f, c);
      // The glyph's top counts upwards from the baseline while canvas rows count downwards, hence
      // the subtraction.
      raster::Mask1(canvas, pen + g.left, baseline - g.top, g.bits.data(), g.width,
                    g.rows, g.pitch, kBlack);
      pen += g.advance;
    }
  }
  return raster::ClipRect(canvas, x, y, x1, y1);
}

// Input that Draw would refuse measures 0 by 0. The width is summed in 64 bits and capped on its
// way to int.
void Extent(const char* bytes, int length, int* width, int* height) {
  std::int64_t w = 0;
  int h = 0;
  if (Usable(bytes, length)) Measure(Loaded(), Decode(bytes, length), &w, &h);
  *width = static_cast<int>(std::min<std::int64_t>(w, 0x7FFFFFFF));
  *height = h;
}

// With no face loaded yet this only stores the size, and Loaded applies it later.
void SetPixelSize(int pixels) {
  Font& f = F();
  f.pixelSize = std::clamp(pixels, 4, 256);
  ApplySize(f);
}

int PixelSize() { return F().pixelSize; }

// Only drops the old face and notes the path; the file is opened by the next call that goes
// through Loaded.
void UseFontFile(const std::string& path) {
  Font& f = F();
  Unload(f);
  f.file = path;
}

bool HaveFont() { return Loaded().face != nullptr; }

}  // namespace kelvane::gdi::text
