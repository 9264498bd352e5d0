#!/usr/bin/env bash
# Where the saver's CPU time goes a frame, as it runs: `kelvane_saver /s` full
# screen on its own Xvfb, with uprobes on RenderFrame and BitBlt (entry and
# return), prints per frame the client's CPU time, the wall time inside
# RenderFrame and inside BitBlt, and what is left (the message loop, the
# timer, the wake-up). The times inside the two functions are wall times: a
# frame preempted on a busy machine counts its wait there, and what is left
# comes out short. Beside BM_Frame and BM_FrameAfterPause of bench_frame
# it shows how much of the frame is the cold caches after the pause.
# The probes themselves cost the client CPU time (a trap a hit, four hits a
# frame): the client's CPU a frame is also read over as long a time before the
# probes are on, at the same frame rate, and their cost is that difference.
#
# usage: bench/frame_split.sh [BUILD_DIR] [SECONDS]   (needs root and linux-perf)
# Environment: KELVANE_E2E_SCREENS as for end_to_end.sh
#   (default "1920x1080x24 3840x2160x24").
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-5}"
saver="$build/kelvane_saver"
[ -x "$saver" ] || { echo "not built: $saver" >&2; exit 2; }
command -v perf >/dev/null || { echo "needs perf (linux-perf)" >&2; exit 2; }
read -r -a screens <<<"${KELVANE_E2E_SCREENS:-1920x1080x24 3840x2160x24}"

tmp="$(mktemp -d)"
group="kelvane_split_$$"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  perf probe -q -d "$group:*" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

for event in "frame=RenderFrame" "frame_end=RenderFrame%return" "blit=BitBlt" "blit_end=BitBlt%return"; do
  perf probe -q -x "$saver" --add "$group:$event" >/dev/null 2>&1 ||
    { echo "could not add the probe $event (root?)" >&2; exit 2; }
done

echo "kelvane_saver /s ($build), $seconds s a screen, per frame:"
printf '  %-13s %7s  %9s %9s %12s %9s %9s\n' screen frames client probes RenderFrame BitBlt rest
for screen in "${screens[@]}"; do
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  server=$!
  pids+=("$server")
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
  [ -s "$tmp/display" ] || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
  DISPLAY=":$(head -n1 "$tmp/display")" "$saver" /s >"$tmp/saver.log" 2>&1 &
  client=$!
  pids+=("$client")
  sleep 2  # past start-up
  cpu_ns() { cat "/proc/$client"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
  bare0="$(cpu_ns)" wall0="$(date +%s%N)"
  sleep "$seconds"
  bare1="$(cpu_ns)" wall1="$(date +%s%N)"
  cpu0="$(cpu_ns)" pwall0="$(date +%s%N)"
  perf record -q -e "$group:*" -p "$client" -o "$tmp/perf.data" -- sleep "$seconds" >/dev/null 2>&1
  cpu1="$(cpu_ns)" pwall1="$(date +%s%N)"
  perf script -i "$tmp/perf.data" -F time,event 2>/dev/null | awk -v cpu=$((cpu1 - cpu0)) \
    -v bare=$((bare1 - bare0)) -v wall=$((wall1 - wall0)) -v pwall=$((pwall1 - pwall0)) -v screen="$screen" '
    {
      t = $1 + 0; e = $2; sub(/:$/, "", e); sub(/.*:/, "", e)
      if (e ~ /^frame_end/) { if (f != "") { frame += t - f; n++; f = "" } }
      else if (e == "frame") f = t
      else if (e ~ /^blit_end/) { if (b != "") { blit += t - b; m++; b = "" } }
      else if (e == "blit") b = t
    }
    END {
      if (n == 0 || m == 0) { printf "  %-13s no frames counted\n", screen; exit }
      # Without the probes: the same frame rate over the unprobed time.
      c = bare / 1e6 / (n * wall / pwall); p = cpu / 1e6 / n - c
      r = frame * 1e3 / n; bl = blit * 1e3 / m
      printf "  %-13s %7d  %6.3f ms %6.3f ms %9.3f ms %6.3f ms %6.3f ms\n", screen, n, c, p, r, bl, c - r - bl
    }'
  kill "$client" "$server" 2>/dev/null || true
  wait "$client" "$server" 2>/dev/null || true
  pids=()
  rm -f "$tmp/display"
done
