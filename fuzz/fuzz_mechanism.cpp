// The element drawings with arbitrary arguments: NaN, infinities, huge,
// zero, negative and denormal doubles, any ints, any time record. Each call
// must end (libFuzzer's per-input timeout catches one that does not), touch
// nothing outside the bitmap, and create, select or delete no object.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "mechanism/mechanism.h"
#include "platform/gdi_debug.h"
#include "platform/gdi_trace.h"
#include "platform/win32.h"

namespace {

// The values sit where arithmetic changes behaviour: 2147483647.0 is the largest int, while
// 2147483648.0 and -2147483649.0 are the first whole numbers outside the range on either side.
// Squaring 1e300 gives infinity and squaring 1e-300 gives 0, so a finite, nonzero argument can
// still spoil a later division.
constexpr double kSpecial[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.0,
    -0.0,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    DBL_MIN,
    DBL_MAX,
    -DBL_MAX,
    1e300,
    -1e300,
    1e-300,
    2147483647.0,
    2147483648.0,
    -2147483649.0,
    3.141592653589793,
    3.14,
    3.26,
    0.5,
    5.0,
    8.0,
    10.0,
    64.0,
    512.0,
    513.0,
    8192.0,
    -1.0,
};

double AnyDouble(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
    case 1: {
      // Any 64-bit pattern becomes a double, which reaches NaN payloads and exponents the table
      // lacks; memcpy reinterprets the bits without breaking the aliasing rules.
      std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 2:
      return in.ConsumeFloatingPointInRange<double>(-1000.0, 1000.0);
    default:
      // Whole numbers of drawing size, so that some calls get past the range tests and run the
      // curve loops.
      return static_cast<double>(in.ConsumeIntegralInRange<int>(-100, 700));
  }
}

int AnyInt(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {
      // Doubling INT_MAX / 2 gives 2147483646, which still fits, and INT_MIN / 2 doubles to
      // exactly INT_MIN. The values around 1 << 15 and 1 << 24 come with a neighbour one higher,
      // to land on both sides of a limit placed there.
      constexpr int kInts[] = {0, 1, -1, 7, INT_MAX, INT_MIN, INT_MAX / 2, INT_MIN / 2,
                               1 << 15, (1 << 15) + 1, -(1 << 15), 1 << 24, (1 << 24) + 1};
      return kInts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kInts) - 1)];
    }
    case 1:
      return in.ConsumeIntegral<int>();
    default:
      return in.ConsumeIntegralInRange<int>(-50, 700);
  }
}

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  // The abort is what makes libFuzzer report a crash and keep the input.
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Both sides start at 1, so the bitmap is never empty.
  int width = in.ConsumeIntegralInRange<int>(1, 320);
  int height = in.ConsumeIntegralInRange<int>(1, 240);
  bool traced = in.ConsumeBool();

  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, width, height);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // The null brush leaves shapes unfilled; being a stock object, it needs no delete at the end.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  std::string trace;
  if (traced) kelvane::gdi::StartTrace(dc, &trace);
  // Taken after the setup, so the DC, bitmap and pen made here count as the baseline for the check
  // after each call.
  const kelvane::gdi::ObjectCounts before = kelvane::gdi::GetObjectCounts();

  // Bytes may run out in the middle of a call; the provider then returns fixed fallback values, so
  // the remaining arguments are still defined.
  for (int call = 0; call < 4 && in.remaining_bytes() > 0; ++call) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: {
        // Separate declarators are evaluated left to right, which ties each argument to the same
        // input bytes on every compiler.
        double cx = AnyDouble(in), cy = AnyDouble(in), m = AnyDouble(in), z = AnyDouble(in);
        kelvane::DrawGear(dc, cx, cy, m, z, AnyDouble(in));
        break;
      }
      case 1: {
        int cx = AnyInt(in), cy = AnyInt(in), r = AnyInt(in);
        kelvane::DrawHousing(dc, cx, cy, r, AnyInt(in));
        break;
      }
      case 2: {
        double cx = AnyDouble(in), cy = AnyDouble(in), r = AnyDouble(in), e = AnyDouble(in);
        double shaft = AnyDouble(in);
        // Half the draws use 3.14 for the flank angle constant, so the other arguments are also
        // tried with an ordinary value there.
        kelvane::DrawRotor(dc, cx, cy, r, e, shaft, in.ConsumeBool() ? 3.14 : AnyDouble(in));
        break;
      }
      case 3: {
        // Zeroed first because a platform's tm may have fields beyond the nine set below.
        std::tm time{};
        time.tm_sec = AnyInt(in);
        time.tm_min = AnyInt(in);
        time.tm_hour = AnyInt(in);
        time.tm_mday = AnyInt(in);
        time.tm_mon = AnyInt(in);
        time.tm_year = AnyInt(in);
        time.tm_wday = AnyInt(in);
        time.tm_yday = AnyInt(in);
        time.tm_isdst = AnyInt(in);
        double fraction = AnyDouble(in);
        int w = AnyInt(in);
        kelvane::DrawDial(dc, time, fraction, w, AnyInt(in));
        break;
      }
      default:
        kelvane::DrawLine(dc, AnyInt(in), AnyInt(in), AnyInt(in), AnyInt(in));
        break;
    }
    // Drawing creates, selects and deletes nothing, and misuses nothing.
    const kelvane::gdi::ObjectCounts now = kelvane::gdi::GetObjectCounts();
    if (now.Live() != before.Live() || now.misuses != before.misuses)
      Fail("an element drawing changed the objects or misused a handle");
  }

  kelvane::gdi::StopTrace(dc);
  // The DC's original objects go back before the deletes, since GDI objects must not be deleted
  // while selected into a DC.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBitmap);
  DeleteObject(pen);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}
