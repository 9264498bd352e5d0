// kelvane_soak: renders frames of both programs against simulated time and
// checks, frame by frame, that the drawing layer holds exactly the objects it
// held before (the two back buffers), that no handle was misused, and that
// the second-change rule resynchronised; between screen sizes it checks that
// resident memory stays flat.
//
// Simulated time: every second of one day (chosen to hold a daylight-saving
// change in zones that have one), the seconds around every month end of a
// leap year and of non-leap February ends, around the ends of years from
// 1969 to 9999, and around the 32-bit time_t limit in 2038. Each simulated
// second gets between 0 and 25 frames, so fractions of 1.0 and more occur and
// seconds are skipped. The schedule repeats when the frames outlast it.
//
// Sizes: the two back buffers are remade at a new screen size every
// --screen-every frames (0 x 0 up to 3840 x 2160); the client area changes
// every --client-every frames (0 x 0, 1 x 1, the screen, larger than the
// screen, the preview pane, arbitrary sizes).
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/gdi_debug.h"
#include "platform/win32.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/variant.h"

namespace {

struct Options {
  long long frames = 100000;
  long long first = 0;          // index of the first frame rendered
  long long atTime = INT64_MIN;  // or: start at the first frame at or after this time
  long long screenEvery = 2000;
  long long clientEvery = 97;
  long long reportEvery = 0;    // progress lines; 0: none
  bool rssCheck = true;
};

struct Segment {
  const char* name;
  std::time_t start;  // UTC seconds
  long long seconds;
};

std::time_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

std::vector<Segment> Schedule() {
  std::vector<Segment> s;
  // 2024-10-27 00:00 in central Europe: the day the clocks go back an hour.
  s.push_back({"day", Utc(2024, 10, 26, 22), 86400});
  for (int month = 1; month <= 12; ++month) {
    std::time_t next = month == 12 ? Utc(2025, 1, 1) : Utc(2024, month + 1, 1);
    s.push_back({"month end 2024", next - 30, 60});
  }
  s.push_back({"february end 2023", Utc(2023, 3, 1) - 30, 60});
  s.push_back({"february end 2100", Utc(2100, 3, 1) - 30, 60});
  for (int year : {1970, 2000, 2025, 2100, 10000})
    s.push_back({"year end", Utc(year, 1, 1) - 30, 60});
  if (sizeof(std::time_t) > 4) s.push_back({"2038", std::time_t{2147483647} - 29, 60});
  return s;
}

// Frames in simulated second number `second` of the whole run: mostly ten,
// sometimes none (a skipped second), one, or far more than ten.
int FramesInSecond(long long second) {
  static const int kPattern[] = {10, 10, 9, 11, 10, 1, 13, 10, 10, 0, 10, 25, 10};
  return kPattern[second % (sizeof kPattern / sizeof kPattern[0])];
}

struct Size {
  int width;
  int height;
};

const Size kScreens[] = {{1024, 768}, {0, 0},     {1, 1},       {7, 3},
                         {152, 112},  {640, 480}, {1280, 1024}, {1920, 1080},
                         {2560, 1440}, {3840, 2160}};
constexpr int kScreenCount = sizeof kScreens / sizeof kScreens[0];

Size ClientSize(long long index, Size screen) {
  std::uint64_t mix = static_cast<std::uint64_t>(index) * 6364136223846793005ULL + 1442695040888963407ULL;
  switch (index % 8) {
    case 0: return screen;
    case 1: return {0, 0};
    case 2: return {1, 1};
    case 3: return {screen.width + 37, screen.height + 21};  // larger than the screen
    case 4: return {152, 112};
    case 5: return {3, 2};
    default:
      return {static_cast<int>((mix >> 20) % 3841), static_cast<int>((mix >> 40) % 2161)};
  }
}

void MakeBackBuffer(kelvane::SceneState& s, Size screen) {
  s.screenWidth = screen.width;
  s.screenHeight = screen.height;
  kelvane::CreateBackBuffer(s, nullptr);
}

long long ResidentBytes() {
  long long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

long long HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

struct MemorySample {
  long long frame;
  long long rss;
  long long heap;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](long long* out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      *out = std::strtoll(argv[++i], &end, 10);
      return end != argv[i] && *end == '\0';
    };
    bool ok = true;
    if (a == "--frames") ok = value(&o->frames) && o->frames >= 0;
    else if (a == "--first") ok = value(&o->first) && o->first >= 0;
    else if (a == "--at") ok = value(&o->atTime);
    else if (a == "--screen-every") ok = value(&o->screenEvery) && o->screenEvery > 0;
    else if (a == "--client-every") ok = value(&o->clientEvery) && o->clientEvery > 0;
    else if (a == "--report-every") ok = value(&o->reportEvery) && o->reportEvery >= 0;
    else if (a == "--no-rss-check") o->rssCheck = false;
    else ok = false;
    if (!ok) {
      std::fprintf(stderr,
                   "usage: kelvane_soak [--frames N] [--first F | --at UNIX_TIME]\n"
                   "                    [--screen-every N] [--client-every N]\n"
                   "                    [--report-every N] [--no-rss-check]\n");
      return false;
    }
  }
  return true;
}

// The simulated clock: which second, and how many frames of it are left.
class Clock {
 public:
  Clock() : segments_(Schedule()) { Enter(); }
  std::time_t now() const { return segments_[segment_].start + offset_; }
  const char* segment() const { return segments_[segment_].name; }
  // Moves on to the next frame's second.
  void Advance() {
    while (--left_ <= 0) {
      ++second_;
      if (++offset_ >= segments_[segment_].seconds) {
        offset_ = 0;
        segment_ = (segment_ + 1) % segments_.size();
      }
      left_ = FramesInSecond(second_);
      if (left_ > 0) break;
    }
  }

 private:
  void Enter() {
    left_ = FramesInSecond(0);
    if (left_ == 0) Advance();
  }
  std::vector<Segment> segments_;
  std::size_t segment_ = 0;
  long long offset_ = 0;
  long long second_ = 0;
  int left_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseOptions(argc, argv, &opt)) return 2;
  tzset();
  // Large blocks always come from mmap and go back to the system when freed,
  // so resident memory shows what is kept, not what the allocator holds on to.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);

  Clock clock;
  long long frame = 0;
  if (opt.atTime != INT64_MIN) {
    // The first frame at or after the given time (one pass of the schedule).
    for (long long guard = 0; clock.now() < opt.atTime || clock.now() > opt.atTime + 60; ++guard) {
      if (guard > 10000000) {
        std::fprintf(stderr, "kelvane_soak: %lld is not in the schedule\n", opt.atTime);
        return 2;
      }
      clock.Advance();
      ++frame;
    }
  } else {
    for (; frame < opt.first; ++frame) clock.Advance();
  }
  const long long begin = frame, end = frame + opt.frames;

  kelvane::SceneState states[2];
  states[0].variant = &kelvane::kWindowVariant;
  states[1].variant = &kelvane::kSaverVariant;

  const kelvane::gdi::ObjectCounts start = kelvane::gdi::GetObjectCounts();
  kelvane::gdi::ObjectCounts withBuffers{};
  std::vector<MemorySample> samples;
  long long failures = 0, rendered[2] = {0, 0}, unconvertible = 0;
  long long screenIndex = -1, clientIndex = -1;
  Size screen{0, 0};
  auto fail = [&](const char* what, long long f) {
    if (++failures <= 20) std::fprintf(stderr, "frame %lld (%s, t=%lld): %s\n", f, clock.segment(),
                                        static_cast<long long>(clock.now()), what);
  };
  const auto t0 = std::chrono::steady_clock::now();

  for (; frame < end; ++frame, clock.Advance()) {
    const long long wantScreen = frame / opt.screenEvery;
    if (wantScreen != screenIndex) {
      for (kelvane::SceneState& s : states) kelvane::DestroyBackBuffer(s);
      if (kelvane::gdi::GetObjectCounts().Live() != start.Live()) fail("objects left after freeing the back buffers", frame);
      if (frame > begin) samples.push_back({frame - begin, ResidentBytes(), HeapInUse()});
      screenIndex = wantScreen;
      screen = kScreens[screenIndex % kScreenCount];
      for (kelvane::SceneState& s : states) MakeBackBuffer(s, screen);
      withBuffers = kelvane::gdi::GetObjectCounts();
      clientIndex = -1;
    }
    const long long wantClient = frame / opt.clientEvery;
    if (wantClient != clientIndex) {
      // The first size of a screen is the creation's, then size changes.
      Size c = ClientSize(wantClient, screen);
      for (kelvane::SceneState& s : states)
        kelvane::SetEngineSize(
            s, c.width, c.height,
            clientIndex < 0 ? s.variant->creationFactor : s.variant->resizeFactor);
      clientIndex = wantClient;
    }

    std::time_t now = clock.now();
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
      ++unconvertible;
      continue;
    }
    // The two programs take turns; one frame in seventeen is a paint that no
    // tick caused.
    kelvane::SceneState& s = states[frame & 1];
    if (frame % 17 != 0) kelvane::AdvanceTick(s);
    const int previousSecond = s.lastSecond;
    const double ticks = s.tickCount;
    kelvane::RenderFrameAt(s, local);
    ++rendered[frame & 1];

    const kelvane::gdi::ObjectCounts now_counts = kelvane::gdi::GetObjectCounts();
    if (now_counts.Live() != withBuffers.Live() || now_counts.pens != withBuffers.pens)
      fail("the frame changed the number of live objects", frame);
    if (now_counts.misuses != 0) fail("a handle was misused", frame);
    const double expectTicks = local.tm_sec != previousSecond ? 0.0 : ticks;
    if (s.lastSecond != local.tm_sec || s.tickCount != expectTicks ||
        (s.tickCount == 0.0 && std::signbit(s.tickCount)))
      fail("the second-change rule did not resynchronise", frame);
    if (s.driveAngle != s.variant->driveAngle(local.tm_sec, s.tickCount))
      fail("driveAngle differs from the time", frame);

    if (opt.reportEvery > 0 && (frame - begin + 1) % opt.reportEvery == 0) {
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("soak: %lld frames, %.3f ms/frame, rss %.1f MiB, t=%lld (%s)\n", frame - begin + 1,
                  1000.0 * seconds / static_cast<double>(frame - begin + 1),
                  static_cast<double>(ResidentBytes()) / 1048576.0, static_cast<long long>(now),
                  clock.segment());
      std::fflush(stdout);
    }
  }
  for (kelvane::SceneState& s : states) kelvane::DestroyBackBuffer(s);
  samples.push_back({frame - begin, ResidentBytes(), HeapInUse()});
  const kelvane::gdi::ObjectCounts final_counts = kelvane::gdi::GetObjectCounts();
  if (final_counts.Live() != start.Live()) fail("objects left at the end", frame);
  if (final_counts.misuses != 0) fail("a handle was misused", frame);

  // Memory: every sample from the first one after a thousand frames on must
  // lie within 1 MiB of that one.
  const MemorySample* reference = nullptr;
  long long rssGrowth = 0, heapGrowth = 0;
  for (const MemorySample& m : samples) {
    if (reference == nullptr) {
      if (m.frame >= 1000) reference = &m;
      continue;
    }
    rssGrowth = std::max(rssGrowth, m.rss - reference->rss);
    heapGrowth = std::max(heapGrowth, m.heap - reference->heap);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("soak: frames %lld-%lld: %lld window, %lld saver, %lld unconvertible; %.1f s, %.3f ms/frame\n",
              begin, end - 1, rendered[0], rendered[1], unconvertible, seconds,
              1000.0 * seconds / static_cast<double>(opt.frames > 0 ? opt.frames : 1));
  std::printf("soak: live objects %d before and after, misuses %ld\n", final_counts.Live(),
              final_counts.misuses);
  if (reference != nullptr) {
    std::printf("soak: resident %.2f MiB at frame %lld, %.2f MiB at the end, largest growth %lld KiB;"
                " heap in use grew at most %lld KiB (%zu samples)\n",
                static_cast<double>(reference->rss) / 1048576.0, reference->frame,
                static_cast<double>(samples.back().rss) / 1048576.0, rssGrowth / 1024,
                heapGrowth / 1024, samples.size());
    if (opt.rssCheck && rssGrowth > 1024 * 1024) {
      std::fprintf(stderr, "soak: resident memory grew by %lld KiB (more than 1 MiB)\n", rssGrowth / 1024);
      ++failures;
    }
  } else {
    std::printf("soak: too few frames for a memory verdict\n");
  }
  std::printf("soak: %s (%lld failures)\n", failures == 0 ? "PASS" : "FAIL", failures);
  return failures == 0 ? 0 : 1;
}
