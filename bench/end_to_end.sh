#!/usr/bin/env bash
# Measures the programs as they run: `kelvane_saver /s` full screen on a
# 1920 x 1080 Xvfb screen for 20 s (its own user + system time as a share of
# one core, the X server's likewise, each a frame, frames a second, peak
# resident memory, the X server's resident memory before and after), then
# `kelvane` iconified
# (frames drawn while iconified: should be none).
#
# usage: bench/end_to_end.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR  where kelvane and kelvane_saver were built (default: build)
#   SECONDS    how long the saver is measured (default: 20)
# Environment: KELVANE_E2E_SCREEN is the screen as WIDTHxHEIGHTxDEPTH
# (default 1920x1080x24; 1920x1080x8 gives PseudoColor, x16 a 16-bit
# TrueColor screen); KELVANE_E2E_XVFB_ARGS adds Xvfb arguments (e.g.
# "-extension MIT-SHM"); KELVANE_NO_MIT_SHM=1 keeps the back buffer out of
# shared memory (both show the fallback path's cost).
#
# Frames are counted with a uprobe on RenderFrame (perf probe; needs root and
# linux-perf); without it the frame rate is reported as unknown.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-20}"
saver="$build/kelvane_saver"
window="$build/kelvane"
for p in "$saver" "$window"; do
  [ -x "$p" ] || { echo "not built: $p" >&2; exit 2; }
done

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if command -v perf >/dev/null; then
    for b in kelvane_saver kelvane; do
      perf probe -q -d "probe_$b:frames_$b" >/dev/null 2>&1 || true
    done
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# --- the server ---------------------------------------------------------------
# shellcheck disable=SC2086
screen="${KELVANE_E2E_SCREEN:-1920x1080x24}"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp ${KELVANE_E2E_XVFB_ARGS:-} \
  3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
pids+=("$xvfb_pid")
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"

# --- frame counting -------------------------------------------------------------
# A uprobe on RenderFrame in a binary; echoes the event name, or nothing.
add_probe() {
  local binary="$1" base name
  command -v perf >/dev/null || return 0
  base="$(basename "$binary")"
  name="probe_${base}:frames_${base}"
  perf probe -q -d "$name" >/dev/null 2>&1 || true
  if perf probe -q -x "$binary" --add "frames_${base}=RenderFrame" >/dev/null 2>&1; then
    echo "$name"  # removed again by cleanup
  fi
}
# Counts the probe's hits in process $1 for $2 seconds (prints "" without a probe).
count_frames() {
  local pid="$1" secs="$2" event="$3"
  if [ -z "$event" ]; then
    sleep "$secs"
    return 0
  fi
  perf stat -x, -e "$event" -p "$pid" -- sleep "$secs" 2>"$tmp/perfstat" >/dev/null || true
  awk -F, '$3 ~ /frames_/ { print $1 }' "$tmp/perfstat" | head -n1
}

# Nanoseconds the process has run (user + system), and its clock-tick times.
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# --- the saver ------------------------------------------------------------------
saver_probe="$(add_probe "$saver")"
"$saver" /s >"$tmp/saver.log" 2>&1 &
saver_pid=$!
pids+=("$saver_pid")
sleep 2  # past start-up: the window is shown and the frames run
[ -d "/proc/$saver_pid" ] || { echo "kelvane_saver ended early:" >&2; cat "$tmp/saver.log" >&2; exit 1; }

ns0="$(cpu_ns "$saver_pid")"
xns0="$(cpu_ns "$xvfb_pid")"
t0="$(ticks "$saver_pid")"
xrss0="$(rss_kib "$xvfb_pid")"
wall0="$(date +%s%N)"
frames="$(count_frames "$saver_pid" "$seconds" "$saver_probe")"
wall1="$(date +%s%N)"
ns1="$(cpu_ns "$saver_pid")"
xns1="$(cpu_ns "$xvfb_pid")"
t1="$(ticks "$saver_pid")"
rss="$(peak_rss_kib "$saver_pid")"
xrss1="$(rss_kib "$xvfb_pid")"
kill "$saver_pid" 2>/dev/null || true
wait "$saver_pid" 2>/dev/null || true

hz="$(getconf CLK_TCK)"
awk -v ns=$((ns1 - ns0)) -v xns=$((xns1 - xns0)) -v wall=$((wall1 - wall0)) -v tk=$((t1 - t0)) -v hz="$hz" \
    -v frames="${frames:-}" -v rss="$rss" -v secs="$seconds" -v screen="$screen" \
    -v xrss0="$xrss0" -v xrss1="$xrss1" 'BEGIN {
  w = wall / 1e9
  printf "kelvane_saver /s, %s, %.1f s:\n", screen, w
  printf "  cpu: %.3f %% of one core (%.1f ms run; user+system ticks: %.2f %%)\n",
         100 * ns / wall, ns / 1e6, 100 * tk / hz / w
  printf "  X server cpu: %.3f %% of one core (%.1f ms run)\n", 100 * xns / wall, xns / 1e6
  if (frames == "") printf "  frames: unknown (no uprobe)\n"
  else {
    printf "  frames: %d, %.2f a second, %.3f ms of cpu each\n", frames, frames / w, ns / 1e6 / frames
    printf "  a frame: client %.3f ms + X server %.3f ms = %.3f ms\n", ns / 1e6 / frames,
           xns / 1e6 / frames, (ns + xns) / 1e6 / frames
  }
  printf "  peak resident memory: %.1f MiB\n", rss / 1024
  printf "  X server resident memory: %.1f MiB, then %.1f MiB (%+.0f KiB)\n",
         xrss0 / 1024, xrss1 / 1024, xrss1 - xrss0
}'

# --- kelvane iconified ------------------------------------------------------------
window_probe="$(add_probe "$window")"
"$window" >"$tmp/window.log" 2>&1 &
window_pid=$!
pids+=("$window_pid")
xid=""
for _ in $(seq 100); do
  xid="$(xdotool search --onlyvisible --class kelvane 2>/dev/null | head -n1 || true)"
  [ -n "$xid" ] && break
  sleep 0.05
done
[ -n "$xid" ] || { echo "kelvane showed no window" >&2; exit 1; }
sleep 1
shown="$(count_frames "$window_pid" 2 "$window_probe")"
# No window manager here: do what one does on iconify.
xprop -id "$xid" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_HIDDEN
xdotool windowunmap "$xid"
sleep 1
ns0="$(cpu_ns "$window_pid")"
hidden="$(count_frames "$window_pid" 5 "$window_probe")"
ns1="$(cpu_ns "$window_pid")"
awk -v shown="${shown:-}" -v hidden="${hidden:-}" -v ns=$((ns1 - ns0)) 'BEGIN {
  printf "kelvane:\n"
  if (shown == "") printf "  frames: unknown (no uprobe)\n"
  else printf "  shown: %.1f frames a second; iconified: %d frames in 5 s\n", shown / 2, hidden
  printf "  cpu while iconified: %.3f %% of one core\n", 100 * ns / 5e9
}'
