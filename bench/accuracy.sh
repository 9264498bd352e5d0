#!/usr/bin/env bash
# How close to the wall clock the frames are: each program runs for SECONDS
# on a 1920 x 1080 Xvfb screen with the time probe preloaded, which notes the
# moment every frame reads the time. Printed for each program: the share of
# frames that read it within 5 ms after a tenth of a second of the wall clock
# (the real-time clock, CLOCK_REALTIME), where the frames sit within the tenth
# (median and 95th percentile of the moment taken modulo 100 ms), and the share
# of frames whose time() already showed the second they were drawn in.
#
# Twice: on a quiet machine, then with every core kept busy by other
# processes (one busy loop per core, at nice 0, as ordinary programs run).
#
# usage: bench/accuracy.sh [BUILD_DIR] [SECONDS] [MODES]
#   BUILD_DIR  where kelvane, kelvane_saver and kelvane_time_probe.so were
#              built (default: build)
#   SECONDS    how long each program is measured in each mode (default: 60)
#   MODES      "idle load" (default), "idle" or "load"
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-60}"
modes="${3:-idle load}"
probe="$build/kelvane_time_probe.so"
for p in "$build/kelvane_saver" "$build/kelvane" "$probe"; do
  [ -e "$p" ] || { echo "not built: $p" >&2; exit 2; }
done

tmp="$(mktemp -d)"
pids=()
load_pids=()
stop_load() {
  for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${load_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  load_pids=()
}
cleanup() {
  stop_load
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"

# Runs one program for $seconds with the probe; its notes go to $1.
measure() {
  local notes="$1"
  shift
  : >"$notes"
  KELVANE_TIME_PROBE="$notes" LD_PRELOAD="$probe" "$@" >"$tmp/program.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep "$seconds"
  [ -d "/proc/$pid" ] || { echo "$* ended early:" >&2; cat "$tmp/program.log" >&2; exit 1; }
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Reads the notes ("nanoseconds second" a line); the first second (start-up,
# the first paints) is left out.
report() {
  local name="$1" notes="$2"
  sort -n "$notes" | awk -v name="$name" '
    NR == 1 { start = $1 }
    $1 - start < 1e9 { next }
    {
      phase = ($1 % 100000000) / 1e6
      phases[n++] = phase
      if (phase < 5) within++
      if ($2 == int($1 / 1e9)) right++
    }
    END {
      if (n == 0) { printf "  %-14s no frames\n", name; exit }
      # insertion sort: a few hundred values
      for (i = 1; i < n; i++) {
        v = phases[i]
        for (j = i - 1; j >= 0 && phases[j] > v; j--) phases[j + 1] = phases[j]
        phases[j + 1] = v
      }
      printf "  %-14s %5d frames: %5.1f %% within 5 ms after the tenth (median %.2f ms, 95th %.2f ms); %5.1f %% read the second they were in\n",
             name, n, 100 * within / n, phases[int(n / 2)], phases[int(n * 0.95)], 100 * right / n
    }'
}

cores="$(nproc)"
for mode in $modes; do
  case "$mode" in
    idle) echo "quiet machine, $seconds s each:" ;;
    load)
      echo "all $cores cores busy with other processes (nice 0), $seconds s each:"
      for _ in $(seq "$cores"); do
        nice -n 0 sh -c 'while :; do :; done' &
        load_pids+=($!)
      done
      ;;
    *) echo "unknown mode: $mode" >&2; exit 2 ;;
  esac
  measure "$tmp/saver-$mode" "$build/kelvane_saver" /s
  report "kelvane_saver" "$tmp/saver-$mode"
  measure "$tmp/window-$mode" "$build/kelvane"
  report "kelvane" "$tmp/window-$mode"
  stop_load
done
