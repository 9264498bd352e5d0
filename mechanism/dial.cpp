#include <cmath>
#include <cstdint>
#include <cstdio>

#include "mechanism/mechanism.h"
#include "mechanism/numeric.h"
#include "platform/cp932.h"

namespace kelvane {

namespace {

constexpr double kC30 = 0.03333333333333333;
constexpr double kC60 = 0.016666666666666666;
constexpr double kC12 = 0.08333333333333333;
constexpr double kC6 = 0.16666666666666666;
constexpr double kHourTail = 0.14285714285714285;
constexpr double kMinuteTail = 0.1111111111111111;

// The caption buffer; a real date needs at most 14 bytes.
constexpr int kCaptionBuffer = 32;

// Integer sums of the dial's geometry are formed wide so that no client size
// can overflow them, then clamped to the coordinate range.

// A length given in percent of the radius: the product first, then the
// division truncating toward zero.
int Percent(int r, int percent) {
  return ClampToInt(static_cast<std::int64_t>(r) * percent / 100);
}

// A code page 932 lead byte: the first of a double-byte character.
bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Formats "%2d年%d月%2d日" (year, month, day) into `buf` and returns its length.
// Year and month are formed in 64 bits (tm_year + 1900 overflows int near
// INT_MAX). Records far outside real dates can need up to 39 bytes; the text
// is then cut to what fits, at a character boundary.
int FormatCaption(const std::tm& time, char (&buf)[kCaptionBuffer]) {
  long long year = static_cast<long long>(time.tm_year) + 1900;
  long long month = static_cast<long long>(time.tm_mon) + 1;
  int n = std::snprintf(buf, sizeof buf, "%2lld\x94\x4E%lld\x8C\x8E%2d\x93\xFA",
                        year, month, time.tm_mday);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  if (n < kCaptionBuffer) return n;
  const int limit = kCaptionBuffer - 1;
  int length = 0;
  while (length < limit) {
    int step = IsLeadByte(static_cast<unsigned char>(buf[length])) ? 2 : 1;
    if (length + step > limit) break;
    length += step;
  }
  buf[length] = '\0';
  return length;
}

// One hand drawn as a kite: tip, two sides across the centre, tail.
void DrawKite(HDC hdc, double cx, double cy, double theta, double length,
              double halfWidth, double tailFactor) {
  double phi = theta - kPi * 0.5;
  double tx = length * std::cos(phi);
  double ty = length * std::sin(phi);
  int tipX = TruncateToInt(cx + tx), tipY = TruncateToInt(cy + ty);
  int aX = TruncateToInt(cx + halfWidth * std::cos(theta));
  int aY = TruncateToInt(cy + halfWidth * std::sin(theta));
  int bX = TruncateToInt(cx - halfWidth * std::cos(theta));
  int bY = TruncateToInt(cy - halfWidth * std::sin(theta));
  int qX = TruncateToInt(cx - tx * tailFactor);
  int qY = TruncateToInt(cy - ty * tailFactor);
  DrawLine(hdc, tipX, tipY, aX, aY);
  DrawLine(hdc, tipX, tipY, bX, bY);
  DrawLine(hdc, qX, qY, aX, aY);
  DrawLine(hdc, qX, qY, bX, bY);
}

}  // namespace

void DrawDial(HDC hdc, const std::tm& time, double fraction, int width,
              int height) {
  const int cx = width / 2;
  const int cy = height / 2;
  const int r = ClampToInt(static_cast<std::int64_t>(cx < cy ? cx : cy) - 10);
  const int tickInner = Percent(r, 95);
  const int secondLength = Percent(r, 105);
  const int minuteLength = Percent(r, 90);
  const int hourLength = Percent(r, 70);
  const int halfWidth = Percent(r, 5);

  // Sizes under 20 pixels give r <= 0: the box is inverted and drawn as it is.
  Ellipse(hdc, ClampToInt(static_cast<std::int64_t>(cx) - r),
          ClampToInt(static_cast<std::int64_t>(cy) - r),
          ClampToInt(static_cast<std::int64_t>(cx) + r),
          ClampToInt(static_cast<std::int64_t>(cy) + r));

  const double dcx = cx, dcy = cy, dr = r, dInner = tickInner;

  // The angle is accumulated, not computed as k * pi / 6: after the twelfth
  // tick it lies just above 2 pi, so there is no thirteenth. At twelve o'clock
  // the cosine is a tiny negative number, which puts that tick one pixel left
  // of the centre column.
  for (double a = 0.0; a <= kPi + kPi; a = a + kPi * kC6) {
    DrawLine(hdc, TruncateToInt(dcx + dInner * std::cos(a)),
             TruncateToInt(dcy + dInner * std::sin(a)),
             TruncateToInt(dcx + dr * std::cos(a)),
             TruncateToInt(dcy + dr * std::sin(a)));
  }

  // Clock angles: 0 at twelve, growing clockwise. The second term of the
  // second hand's angle advances it by a sixtieth of a mark per elapsed second.
  const double sec = time.tm_sec;
  const double thetaS =
      ((sec + fraction) * kPi) * kC30 + ((kPi * sec) * kC30) * kC60;
  const double thetaM =
      thetaS * kC60 + (static_cast<double>(time.tm_min) * kPi) * kC30;
  const double thetaH =
      thetaM * kC12 + (static_cast<double>(time.tm_hour) * kPi) * kC6;

  const double dSecond = secondLength;
  DrawLine(hdc, TruncateToInt(dcx + std::cos(thetaS - kPi * 0.5) * dSecond),
           TruncateToInt(dcy + std::sin(thetaS - kPi * 0.5) * dSecond), cx,
           cy);

  DrawKite(hdc, dcx, dcy, thetaH, hourLength, halfWidth, kHourTail);
  DrawKite(hdc, dcx, dcy, thetaM, minuteLength, halfWidth, kMinuteTail);

  char caption[kCaptionBuffer];
  int length = FormatCaption(time, caption);
  TextOutCp932(hdc, ClampToInt(static_cast<std::int64_t>(cx) - 80),
               ClampToInt(static_cast<std::int64_t>(cy) + cy / 2), caption, length);
}

}  // namespace kelvane
