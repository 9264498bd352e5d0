// The drawing layer under arbitrary sequences of its operations: any integer
// arguments, bitmaps of up to 4096 x 4096, objects selected, deleted and used
// again after deletion in any order, traces attached and detached, made-up
// handles. After every input all objects are freed and the layer must hold
// none: a leak or a refused delete of a free object is a fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi_debug.h"
#include "platform/gdi_trace.h"
#include "platform/win32.h"

namespace {

constexpr int kMaxSteps = 256;
constexpr int kMaxSide = 4096;
// All bitmaps of one input together: keeps a run inside libFuzzer's memory
// limit while a single bitmap can still take the largest size.
constexpr long long kPixelBudget = 3LL * kMaxSide * kMaxSide;

struct Pool {
  std::vector<HDC> dcs;          // every DC created, live or deleted
  std::vector<HGDIOBJ> objects;  // pens, brushes, bitmaps; stock objects too
  std::string traces[3];         // trace targets; outlive every DC
  long long pixels = 0;
};

int Coordinate(FuzzedDataProvider& in) {
  // Mostly near the bitmap, sometimes anywhere in the int range.
  if (in.ConsumeBool()) return in.ConsumeIntegral<int>();
  return in.ConsumeIntegralInRange<int>(-64, kMaxSide + 64);
}

HDC PickDc(FuzzedDataProvider& in, const Pool& pool) {
  std::size_t n = pool.dcs.size();
  std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, n + 1);
  if (i < n) return pool.dcs[i];
  if (i == n) return nullptr;
  return reinterpret_cast<HDC>(in.ConsumeIntegral<std::uintptr_t>());
}

HGDIOBJ PickObject(FuzzedDataProvider& in, const Pool& pool) {
  std::size_t n = pool.objects.size();
  std::size_t i = in.ConsumeIntegralInRange<std::size_t>(0, n + 3);
  if (i < n) return pool.objects[i];
  if (i == n) return nullptr;
  if (i == n + 1) return pool.dcs.empty() ? nullptr : pool.dcs[0];  // a DC as an object
  if (i == n + 2) return GetStockObject(in.ConsumeIntegralInRange<int>(-2, 12));
  return reinterpret_cast<HGDIOBJ>(in.ConsumeIntegral<std::uintptr_t>());
}

void Keep(Pool& pool, HGDIOBJ h) {
  if (h != nullptr) pool.objects.push_back(h);
}

void Step(FuzzedDataProvider& in, Pool& pool) {
  switch (in.ConsumeIntegralInRange<int>(0, 20)) {
    case 0: {
      HDC dc = CreateCompatibleDC(PickDc(in, pool));
      if (dc != nullptr) pool.dcs.push_back(dc);
      break;
    }
    case 1: {
      HDC dc = PickDc(in, pool);
      int w = in.ConsumeIntegralInRange<int>(-2, kMaxSide);
      int h = in.ConsumeIntegralInRange<int>(-2, kMaxSide);
      long long area = static_cast<long long>(w > 0 ? w : 1) * (h > 0 ? h : 1);
      if (pool.pixels + area > kPixelBudget) break;
      HBITMAP b = CreateCompatibleBitmap(dc, w, h);
      if (b != nullptr) pool.pixels += area;
      Keep(pool, b);
      break;
    }
    case 2: {
      int style = in.ConsumeIntegralInRange<int>(-1, 6);
      int width = in.ConsumeIntegralInRange<int>(-1, 4);
      Keep(pool, CreatePen(style, width, in.ConsumeIntegral<COLORREF>()));
      break;
    }
    case 3:
      Keep(pool, CreateSolidBrush(in.ConsumeIntegral<COLORREF>()));
      break;
    case 4:
      Keep(pool, GetStockObject(in.ConsumeIntegralInRange<int>(-2, 12)));
      break;
    case 5: {
      HDC dc = PickDc(in, pool);
      Keep(pool, SelectObject(dc, PickObject(in, pool)));
      break;
    }
    case 6:
      DeleteObject(PickObject(in, pool));
      break;
    case 7:
      DeleteDC(PickDc(in, pool));
      break;
    case 8: {
      HDC dc = PickDc(in, pool);
      int x = Coordinate(in), y = Coordinate(in);
      POINT old;
      MoveToEx(dc, x, y, in.ConsumeBool() ? &old : nullptr);
      break;
    }
    case 9: {
      HDC dc = PickDc(in, pool);
      int x = Coordinate(in), y = Coordinate(in);
      LineTo(dc, x, y);
      break;
    }
    case 10: {
      HDC dc = PickDc(in, pool);
      int l = Coordinate(in), t = Coordinate(in), r = Coordinate(in), b = Coordinate(in);
      Ellipse(dc, l, t, r, b);
      break;
    }
    case 11: {
      HDC dc = PickDc(in, pool);
      int v[8];
      for (int& c : v) c = Coordinate(in);
      Arc(dc, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
      break;
    }
    case 12: {
      HDC dc = PickDc(in, pool);
      int x = Coordinate(in), y = Coordinate(in);
      std::string text = in.ConsumeRandomLengthString(48);
      // Within the contract: the count never exceeds the bytes passed.
      int count = in.ConsumeIntegralInRange<int>(-1, static_cast<int>(text.size()));
      TextOutA(dc, x, y, text.data(), count);
      break;
    }
    case 13: {
      HDC dc = PickDc(in, pool);
      int x = Coordinate(in), y = Coordinate(in), w = Coordinate(in), h = Coordinate(in);
      PatBlt(dc, x, y, w, h, in.ConsumeBool() ? PATCOPY : in.ConsumeIntegral<DWORD>());
      break;
    }
    case 14: {
      HDC dst = PickDc(in, pool);
      HDC src = PickDc(in, pool);
      int x = Coordinate(in), y = Coordinate(in), w = Coordinate(in), h = Coordinate(in);
      int sx = Coordinate(in), sy = Coordinate(in);
      BitBlt(dst, x, y, w, h, src, sx, sy, in.ConsumeBool() ? SRCCOPY : in.ConsumeIntegral<DWORD>());
      break;
    }
    case 15: {
      HDC dc = PickDc(in, pool);
      RECT r{Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
      FillRect(dc, in.ConsumeBool() ? &r : nullptr, static_cast<HBRUSH>(PickObject(in, pool)));
      break;
    }
    case 16: {
      HDC dc = PickDc(in, pool);
      int x = Coordinate(in), y = Coordinate(in);
      SetPixel(dc, x, y, in.ConsumeIntegral<COLORREF>());
      break;
    }
    case 17: {
      HDC dc = PickDc(in, pool);
      int x = Coordinate(in), y = Coordinate(in);
      GetPixel(dc, x, y);
      break;
    }
    case 18: {
      HDC dc = PickDc(in, pool);
      std::size_t t = in.ConsumeIntegralInRange<std::size_t>(0, 2);
      kelvane::gdi::StartTrace(dc, &pool.traces[t]);
      break;
    }
    case 19:
      kelvane::gdi::StopTrace(PickDc(in, pool));
      break;
    case 20: {
      kelvane::gdi::PixelView view;
      if (in.ConsumeBool()) {
        if (kelvane::gdi::GetDCPixels(PickDc(in, pool), &view) && view.width > 0 &&
            view.height > 0) {
          // The view must cover what it claims.
          volatile std::uint32_t last =
              view.pixels[static_cast<std::size_t>(view.height - 1) * view.stride + view.width - 1];
          (void)last;
        }
      } else {
        kelvane::gdi::GetBitmapPixels(static_cast<HBITMAP>(PickObject(in, pool)), &view);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const kelvane::gdi::ObjectCounts before = kelvane::gdi::GetObjectCounts();
  {
    Pool pool;
    for (int i = 0; i < kMaxSteps && in.remaining_bytes() > 0; ++i) Step(in, pool);

    // Free everything: DCs first (they let go of what they hold), then the
    // objects. Deleting dead or stock handles again is refused, as it should.
    for (HDC dc : pool.dcs) DeleteDC(dc);
    for (HGDIOBJ h : pool.objects) DeleteObject(h);
  }
  const kelvane::gdi::ObjectCounts after = kelvane::gdi::GetObjectCounts();
  if (after.Live() != before.Live()) {
    std::fprintf(stderr, "objects left after freeing everything: %d dcs, %d pens, %d brushes, %d bitmaps\n",
                 after.dcs, after.pens, after.brushes, after.bitmaps);
    std::abort();
  }
  return 0;
}
