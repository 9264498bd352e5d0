#!/usr/bin/env bash
# The Wayland row of the end-to-end measurement (bench/end_to_end.sh measures
# the X11 saver on Xvfb): the clock animated full screen through the Wayland
# backend on a headless sway of one output, client and compositor together.
# The client is the real `kelvane_saver /s` (on the layer shell there): it
# draws each 100 ms frame and shows the tiles that changed, a frame whenever
# the compositor asks for one. Per frame: the CPU time of the client and of
# the compositor; frames a second (counted by a uprobe on RenderFrame, as
# end_to_end.sh counts the X11 saver's; unknown without perf); the client's
# peak resident memory.
#
# usage: bench/wayland_end_to_end.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR  where kelvane_saver was built (default: build)
#   SECONDS    how long the screen is measured (default: 20)
# Environment:
#   KELVANE_E2E_WAYLAND_SIZE  the output, WIDTHxHEIGHT (default 1920x1080)
#
# Run as root, sway and the client run as `nobody` (sway refuses nothing to
# root, but a session is a user's). CPU time is what the kernel accounts the
# process's threads (/proc/PID/task/*/schedstat, nanoseconds), read over the
# same window as the frames are counted.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-20}"
size="${KELVANE_E2E_WAYLAND_SIZE:-1920x1080}"
saver="$build/kelvane_saver"
[ -x "$saver" ] || { echo "not built: $saver" >&2; exit 2; }
command -v sway >/dev/null || { echo "sway is not installed (scripts/deps/wayland.txt)" >&2; exit 2; }

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
fi

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -z "${probe:-}" ] || perf probe -q --del "$probe" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

run="$tmp/run"
mkdir -m 0700 "$run"
[ "${#as_user[@]}" -eq 0 ] || chown nobody: "$run"
cat >"$tmp/sway.config" <<EOF
xwayland disable
output HEADLESS-1 mode $size position 0 0
EOF
chmod 0644 "$tmp/sway.config"
chmod 0755 "$tmp"

session_env=(env -i PATH=/usr/bin:/bin HOME="$run" XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$run/config")
"${as_user[@]}" "${session_env[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway --config "$tmp/sway.config" >"$tmp/sway.log" 2>&1 &
sway_pid=$!
pids+=("$sway_pid")
for _ in $(seq 200); do [ -S "$run/wayland-1" ] && break; sleep 0.05; done
[ -S "$run/wayland-1" ] || { echo "sway did not start:" >&2; cat "$tmp/sway.log" >&2; exit 1; }

"${as_user[@]}" "${session_env[@]}" WAYLAND_DISPLAY=wayland-1 TZ=UTC "$saver" /s \
  >"$tmp/client.log" 2>&1 &
client_pid=$!
pids+=("$client_pid")

cpu_ns() { cat "/proc/$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
# The frames: a uprobe on RenderFrame, counted by perf stat over the window.
probe=""
if command -v perf >/dev/null &&
  perf probe -q -x "$saver" --add "kelvane_wl$$:frames=RenderFrame" >/dev/null 2>&1; then
  probe="kelvane_wl$$:frames"
fi
peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

sleep 2  # past start-up: the cover is shown and the frames run
[ -d "/proc/$client_pid" ] || { echo "the client ended early:" >&2; cat "$tmp/client.log" >&2; exit 1; }
c0="$(cpu_ns "$client_pid")" s0="$(cpu_ns "$sway_pid")" w0="$(date +%s%N)"
if [ -n "$probe" ]; then
  perf stat -x, -e "$probe" -p "$client_pid" -- sleep "$seconds" 2>"$tmp/perf.txt" >/dev/null || true
else
  sleep "$seconds"
fi
c1="$(cpu_ns "$client_pid")" s1="$(cpu_ns "$sway_pid")" w1="$(date +%s%N)"
frames="$(awk -F, '$3 ~ /frames/ { print $1 }' "$tmp/perf.txt" 2>/dev/null | head -n1)"
[[ "$frames" =~ ^[0-9]+$ ]] || frames=0
peak="$(peak_rss_kib "$client_pid")"

awk -v f="$frames" -v wall=$((w1 - w0)) -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v peak="$peak" \
  -v size="$size" -v secs="$seconds" 'BEGIN {
  printf "kelvane_saver /s on a headless sway (the Wayland backend, layer shell), %s s:\n", secs
  printf "  %-13s  %8s  %7s %7s %7s   %8s %8s   %10s\n", "output", "frames/s", "client", "server",
         "total", "client", "server", "peak"
  printf "  %-13s  %8s  %23s   %17s   %10s\n", "", "", "(CPU ms a frame)", "(of one core)", "resident"
  if (f <= 0) { printf "  %-13s  frames unknown (no perf uprobe); CPU %6.2f %% client, %6.2f %% server\n", size, 100 * c / wall, 100 * s / wall; exit 0 }
  printf "  %-13s  %8.2f  %7.3f %7.3f %7.3f   %6.2f %% %6.2f %%   %6.1f MiB\n", size, f / (wall / 1e9),
         c / 1e6 / f, s / 1e6 / f, (c + s) / 1e6 / f, 100 * c / wall, 100 * s / wall, peak / 1024
}'
