#!/usr/bin/env bash
# Runs the frame and peer benchmarks and prints the ratios that BENCHMARKS.md
# reports:
#   peer    Cairo replay / our replay of one recorded 1920x1080 frame
#   floor   RenderFrame 1920x1080 / (bare fill + the frame into a DC that draws nothing)
#   buffer  800x600 frame in a 3840x2160 buffer / the same in an 800x600 buffer
# usage: bench/ratios.sh [BUILD_DIR] [ROUNDS]   (default: build, 1)
# With ROUNDS > 1 the two programs take turns that many times, each
# benchmark running for about 0.2 s a round, and each benchmark's fastest round
# is taken: on a shared machine the speed drifts by tens of percent within a
# minute (and sinks under sustained load), and short turns let both sides of
# a ratio meet the same quiet moments.
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
rounds="${2:-1}"
csv="$(mktemp)"
trap 'rm -f "$csv"' EXIT
for _ in $(seq "$rounds"); do
  "$build/bench/bench_peer" --benchmark_filter='/0$' --benchmark_min_time=0.2 \
    --benchmark_format=csv 2>/dev/null >>"$csv"
  # The frames after a pause (10 s apiece) are left to a run of their own.
  "$build/bench/bench_frame" --benchmark_filter='-AfterPause' --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null >>"$csv"
  [ "$rounds" -gt 1 ] && sleep 1  # a pause between turns: sustained load runs slower here
done
"$(dirname "$0")/fastest.sh" <"$csv" | sort | awk '
  {
    t[$1] = $2
    printf "  %-34s %10.1f %s\n", $1, $2, $3
  }
  END {
    peer = t["BM_ReplayCairo/0"] / t["BM_ReplayOurs/0"]
    floor = t["BM_Frame/1920/1080"] / (t["BM_BareFill/1920/1080"] + t["BM_FrameDiscarded/1920/1080"])
    buffer = t["BM_FrameInScreen/3840/2160"] / t["BM_FrameInScreen/800/600"]
    printf "peer   (Cairo / ours, want >= 20):      %.2f\n", peer
    printf "floor  (frame / floor, want <= 1.15):   %.2f\n", floor
    printf "buffer (4K buffer / own, want <= 1.3):  %.2f\n", buffer
  }'
