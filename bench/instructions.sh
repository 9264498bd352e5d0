#!/usr/bin/env bash
# Instructions per 1920 x 1080 frame, counted by callgrind (valgrind): the
# frame into a memory DC, the same frame into the discarding DC (its geometry
# and the calls, nothing drawn), and what the drawing itself adds.
# usage: bench/instructions.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
program="$build/bench/bench_instructions"
[ -x "$program" ] || { echo "not built: $program" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is missing (scripts/install-deps)" >&2; exit 2; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
count() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" --toggle-collect='*FrameUnderCount*' \
    "$program" --benchmark_filter="BM_CountedFrames/$1/" >/dev/null 2>&1
  callgrind_annotate "$tmp/out" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); n = int($1 / 10) } END { print n }'
}
drawn="$(count 0)"
discarded="$(count 1)"
awk -v d="$drawn" -v n="$discarded" 'BEGIN {
  printf "frame into a memory DC:   %9d instructions\n", d
  printf "frame into discarding DC: %9d instructions\n", n
  printf "the drawing adds:         %9d instructions (%.2f x)\n", d - n, d / n
}'
