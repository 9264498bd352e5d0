#!/usr/bin/env bash
# Runs bench_floor once and prints the 1920x1080 frame against its true floor
# (the frame's libm calls with the same arguments, plus storing its non-black
# pixels and clearing the last frame's):
#   floor   BM_FloorFrame / BM_Floor
# usage: bench/floor.sh [BUILD_DIR] [ROUNDS]   (default: build, 1)
# With ROUNDS > 1 the benchmarks run that many times each in one program run,
# their turns interleaved at random, and each one's fastest turn is taken (on a
# shared machine the speed drifts within a minute; short interleaved turns let
# both sides of the ratio meet the same quiet moments).
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
rounds="${2:-1}"
args=(--benchmark_format=csv)
if [ "$rounds" -gt 1 ]; then
  args+=(--benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true
         --benchmark_min_time=0.2)
fi
"$build/bench/bench_floor" "${args[@]}" 2>/dev/null | "$(dirname "$0")/fastest.sh" | sort | awk '
  {
    t[$1] = $2
    printf "  %-16s %10.1f %s\n", $1, $2, $3
  }
  END {
    if (!("BM_Floor" in t) || t["BM_Floor"] + 0 == 0) { print "no floor measured" > "/dev/stderr"; exit 1 }
    printf "floor (frame / true floor, want <= 2.5): %.2f\n", t["BM_FloorFrame"] / t["BM_Floor"]
    printf "  of the floor: libm %.0f %%, pixel stores %.0f %% (measured apart)\n",
           100 * t["BM_FloorLibm"] / t["BM_Floor"], 100 * t["BM_FloorPixels"] / t["BM_Floor"]
  }'
