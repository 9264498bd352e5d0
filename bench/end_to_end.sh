#!/usr/bin/env bash
# Measures the programs as they run, each on its own Xvfb, client and X server
# together:
# - `kelvane_saver /s` full screen on each screen (1920x1080 and 3840x2160),
#   for SECONDS: per frame, the CPU time of the saver (client) and of its Xvfb
#   (server); frames a second; peak resident memory (VmHWM); the X server's
#   resident memory at the start and the end of the measurement. Given two builds,
#   their savers run side by side, at the same time, and the new / old ratio
#   of client + server CPU a frame is printed;
# - peers, measured at the same time as the savers on the first screen, each
#   on an Xvfb of that size: `xclock -update 1` in a window the screen's size
#   and light 2-D savers from xscreensaver-data drawing on the root window,
#   client and server CPU each as a share of one core;
# - `kelvane` (the first build's) iconified: frames drawn while iconified,
#   which should be none;
# - the Wayland row (bench/wayland_end_to_end.sh, the first build's
#   `kelvane_saver /s` on a headless sway of the first screen's size),
#   measured at the same time as the savers on the first screen: client and
#   compositor CPU a frame.
#
# usage: bench/end_to_end.sh [BUILD_DIR] [SECONDS]
#        bench/end_to_end.sh NEW_BUILD OLD_BUILD [SECONDS]
#   BUILD_DIR  where kelvane and kelvane_saver were built (default: build)
#   SECONDS    how long each screen is measured (default: 20)
# Environment:
#   KELVANE_E2E_SCREENS    the screens, WIDTHxHEIGHTxDEPTH separated by spaces
#                          (default "1920x1080x24 3840x2160x24")
#   KELVANE_E2E_SCREEN     one screen instead (e.g. 1920x1080x8 for PseudoColor,
#                          1920x1080x16 for 16-bit TrueColor)
#   KELVANE_E2E_PEERS      the peers: xclock and names of programs in
#                          /usr/libexec/xscreensaver (default "xclock deco
#                          penrose swirl"; empty for none)
#   KELVANE_E2E_XVFB_ARGS  adds Xvfb arguments (e.g. "-extension MIT-SHM");
#   KELVANE_NO_MIT_SHM=1   keeps the back buffer out of shared memory (both
#                          show the fallback path's cost).
#   KELVANE_E2E_WAYLAND=0  leaves the Wayland row out (it is left out anyway
#                          where sway is missing).
#
# CPU time is what the kernel accounts the process's threads (the sum of
# /proc/PID/task/*/schedstat, in nanoseconds); the ratio is given again from
# utime + stime of /proc/PID/stat (clock ticks) as a check. Frames are counted
# with a uprobe on RenderFrame (perf probe; needs root and linux-perf); without
# it the frame figures are reported as unknown.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
number='^[0-9]+([.][0-9]+)?$'
builds=("${1:-$here/build}")
if [ $# -ge 2 ] && ! [[ "$2" =~ $number ]]; then
  builds+=("$2")
  seconds="${3:-20}"
else
  seconds="${2:-20}"
fi
names=(new old)
[ "${#builds[@]}" -eq 1 ] && names=(build)
for b in "${builds[@]}"; do
  for p in "$b/kelvane_saver" "$b/kelvane"; do
    [ -x "$p" ] || { echo "not built: $p" >&2; exit 2; }
  done
done
if [ -n "${KELVANE_E2E_SCREEN:-}" ]; then
  read -r -a screens <<<"$KELVANE_E2E_SCREEN"
else
  read -r -a screens <<<"${KELVANE_E2E_SCREENS:-1920x1080x24 3840x2160x24}"
fi
read -r -a peers <<<"${KELVANE_E2E_PEERS-xclock deco penrose swirl}"
hacks=/usr/libexec/xscreensaver

tmp="$(mktemp -d)"
probe_group="kelvane_e2e_$$"  # this run's own probes, whoever else runs the script
have_probes=0
pids=()  # the processes of the current phase, ended by stop_all or cleanup
counting=()  # the perf stat processes counting frames, while they run
stop_all() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  if [ -n "${wayland_pid:-}" ]; then kill "$wayland_pid" 2>/dev/null || true; fi
  for p in "${counting[@]}"; do kill -INT "$p" 2>/dev/null || true; done
  for p in "${counting[@]}"; do wait "$p" 2>/dev/null || true; done
  stop_all
  if [ "$have_probes" -eq 1 ]; then perf probe -q -d "$probe_group:*" >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# --- servers and measures -------------------------------------------------------
servers=0
# Starts an Xvfb with screen $1; sets server_pid and server_display.
start_server() {
  local n=$((servers++))
  # shellcheck disable=SC2086
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp ${KELVANE_E2E_XVFB_ARGS:-} \
    3>"$tmp/display.$n" 2>"$tmp/xvfb.$n.log" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 100); do [ -s "$tmp/display.$n" ] && break; sleep 0.05; done
  [ -s "$tmp/display.$n" ] || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.$n.log" >&2; exit 1; }
  server_display=":$(head -n1 "$tmp/display.$n")"
}

# A uprobe on RenderFrame in binary $1, as event frames_$2; echoes the event
# name, or nothing.
add_probe() {
  command -v perf >/dev/null || return 0
  if perf probe -q -x "$1" --add "$probe_group:frames_$2=RenderFrame" >/dev/null 2>&1; then
    echo "$probe_group:frames_$2"
  fi
}
probes=()
for i in "${!builds[@]}"; do
  probes+=("$(add_probe "${builds[$i]}/kelvane_saver" "$i")")
  [ -n "${probes[$i]}" ] && have_probes=1
done

# Nanoseconds the process's threads have run; its user + system clock ticks.
cpu_ns() { cat "/proc/$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# What is measured in a phase, one entry per client: its kind (saver or
# peer), label, screen, pid, server's pid and frame event (or "").
m_kind=() m_label=() m_screen=() m_client=() m_server=() m_event=()
add_measured() {
  m_kind+=("$1") m_label+=("$2") m_screen+=("$3") m_client+=("$4") m_server+=("$5") m_event+=("$6")
}
# Measures every client of the phase for $1 seconds at once; appends a line
# to $tmp/results for each: kind, screen, frames (or -), wall ns, client ns,
# server ns, client ticks, server ticks, peak resident KiB, the server's
# resident KiB at the start and at the end, label. Each
# client's frames are counted over the window its CPU time is read over: its
# perf stat starts with the counter off and is switched on and off through
# its control FIFO right next to the readings.
measure() {
  local secs="$1" i n="${#m_client[@]}" c0=() s0=() ct0=() st0=() w0=() r0=() ctl=() ack=()
  local perf_pids=() fd frames
  sleep 2  # past start-up: the windows are shown and the frames run
  for ((i = 0; i < n; i++)); do
    [ -d "/proc/${m_client[$i]}" ] || { echo "${m_label[$i]} ended early:" >&2; cat "$tmp/client.$i.log" >&2; exit 1; }
    ctl+=("") ack+=("") perf_pids+=("")
    [ -n "${m_event[$i]}" ] || continue
    rm -f "$tmp/ctl.$i" "$tmp/ack.$i" "$tmp/perf.$i"
    mkfifo "$tmp/ctl.$i" "$tmp/ack.$i"
    perf stat -x, -e "${m_event[$i]}" -p "${m_client[$i]}" --delay=-1 \
      --control "fifo:$tmp/ctl.$i,$tmp/ack.$i" 2>"$tmp/perf.$i" >/dev/null &
    perf_pids[i]=$!
    counting+=("$!")
    exec {fd}>"$tmp/ctl.$i"
    ctl[i]=$fd
    exec {fd}<"$tmp/ack.$i"
    ack[i]=$fd
  done
  # Sends command $2 to client $1's perf stat and waits for its answer.
  perf_control() {
    [ -n "${ctl[$1]}" ] || return 0
    echo "$2" >&"${ctl[$1]}"
    read -r -t 10 _ <&"${ack[$1]}" || true
  }
  for ((i = 0; i < n; i++)); do
    perf_control "$i" enable
    c0+=("$(cpu_ns "${m_client[$i]}")") s0+=("$(cpu_ns "${m_server[$i]}")")
    ct0+=("$(cpu_ticks "${m_client[$i]}")") st0+=("$(cpu_ticks "${m_server[$i]}")")
    r0+=("$(rss_kib "${m_server[$i]}")") w0+=("$(date +%s%N)")
  done
  sleep "$secs"
  for ((i = 0; i < n; i++)); do
    perf_control "$i" disable
    printf '%s %s %s %s %s %s %s %s %s %s %s %s\n' "${m_kind[$i]}" "${m_screen[$i]}" "$i" \
      $(($(date +%s%N) - w0[i])) \
      $(($(cpu_ns "${m_client[$i]}") - c0[i])) $(($(cpu_ns "${m_server[$i]}") - s0[i])) \
      $(($(cpu_ticks "${m_client[$i]}") - ct0[i])) $(($(cpu_ticks "${m_server[$i]}") - st0[i])) \
      "$(peak_rss_kib "${m_client[$i]}")" "${r0[$i]}" "$(rss_kib "${m_server[$i]}")" \
      "${m_label[$i]}" >>"$tmp/phase"
  done
  # The counts, once every perf stat has printed them.
  for ((i = 0; i < n; i++)); do
    [ -n "${perf_pids[$i]}" ] || continue
    kill -INT "${perf_pids[$i]}" 2>/dev/null || true
    wait "${perf_pids[$i]}" 2>/dev/null || true
    eval "exec ${ctl[$i]}>&- ${ack[$i]}<&-"
  done
  counting=()
  while read -r kind screen i rest; do
    frames="-"
    if [ -s "$tmp/perf.$i" ]; then
      frames="$(awk -F, '$3 ~ /frames_/ { print $1 }' "$tmp/perf.$i" | head -n1)"
      [[ "$frames" =~ ^[0-9]+$ ]] || frames="-"
    fi
    echo "$kind $screen $frames $rest" >>"$tmp/results"
  done <"$tmp/phase"
  rm -f "$tmp/phase"
  stop_all
  m_kind=() m_label=() m_screen=() m_client=() m_server=() m_event=()
}

# Starts client "$@" on the last server started, its output in the next log.
start_client() {
  DISPLAY="$server_display" "$@" >"$tmp/client.${#m_client[@]}.log" 2>&1 &
  client_pid=$!
  pids+=("$client_pid")
}

# --- the savers, and the peers beside the first screen's -------------------------
for s in "${!screens[@]}"; do
  screen="${screens[$s]}"
  for i in "${!builds[@]}"; do
    start_server "$screen"
    start_client "${builds[$i]}/kelvane_saver" /s
    add_measured saver "${names[$i]}" "$screen" "$client_pid" "$server_pid" "${probes[$i]}"
  done
  if [ "$s" -eq 0 ]; then
    size="${screen%x*}"
    for peer in "${peers[@]}"; do
      if [ "$peer" = xclock ]; then
        command -v xclock >/dev/null || { echo "peer not installed: xclock (x11-apps)" >&2; continue; }
        start_server "$screen"
        start_client xclock -update 1 -geometry "$size+0+0"
        add_measured peer "xclock -update 1" "$screen" "$client_pid" "$server_pid" ""
      else
        [ -x "$hacks/$peer" ] || { echo "peer not installed: $hacks/$peer (xscreensaver-data)" >&2; continue; }
        start_server "$screen"
        start_client "$hacks/$peer" -root
        add_measured peer "$peer -root" "$screen" "$client_pid" "$server_pid" ""
      fi
    done
  fi
  if [ "$s" -eq 0 ] && [ "${KELVANE_E2E_WAYLAND:-1}" != 0 ] && command -v sway >/dev/null &&
    [ -x "${builds[0]}/kelvane_saver" ]; then
    wsize="${screen%x*}"
    KELVANE_E2E_WAYLAND_SIZE="$wsize" "$here/bench/wayland_end_to_end.sh" "${builds[0]}" \
      "$seconds" >"$tmp/wayland.txt" 2>&1 &
    wayland_pid=$!
  fi
  measure "$seconds"
done

# --- the report -------------------------------------------------------------------
hz="$(getconf CLK_TCK)"
if [ "${#builds[@]}" -gt 1 ]; then
  echo "kelvane_saver /s, each on its own Xvfb, the builds side by side, $seconds s a screen:"
else
  echo "kelvane_saver /s on its own Xvfb, $seconds s a screen:"
fi
for i in "${!builds[@]}"; do echo "  ${names[$i]}: ${builds[$i]}"; done
awk -v hz="$hz" -v builds="${#builds[@]}" '
  function share(ns, wall) { return 100 * ns / wall }
  $1 == "saver" {
    wall = $4; f = $3
    printf "  %-13s %-5s", $2, $12
    if (f == "-") printf "  %8s  %7s %7s %7s", "unknown", "-", "-", "-"
    else printf "  %8.2f  %7.3f %7.3f %7.3f", f / (wall / 1e9), $5 / 1e6 / f, $6 / 1e6 / f, ($5 + $6) / 1e6 / f
    printf "   %6.2f %% %6.2f %%   %6.1f MiB   %6.1f MiB %+6.0f KiB\n", share($5, wall), share($6, wall),
           $9 / 1024, $10 / 1024, $11 - $10
    if (f != "-") { cost[$2, $12] = ($5 + $6) / f; tcost[$2, $12] = ($7 + $8) / f }
    if (!($2 in seen)) { seen[$2] = 1; order[n++] = $2 }
  }
  BEGIN {
    printf "  %-13s %-5s  %8s  %7s %7s %7s   %8s %8s   %10s   %21s\n", "screen", "build", "frames/s",
           "client", "server", "total", "client", "server", "peak", "X server resident"
    printf "  %-13s %-5s  %8s  %23s   %17s   %10s   %21s\n", "", "", "", "(CPU ms a frame)",
           "(of one core)", "resident", "(start, change)"
  }
  END {
    if (builds < 2) exit
    for (k = 0; k < n; k++) {
      s = order[k]
      if (cost[s, "old"] > 0 && cost[s, "new"] > 0)
        printf "  %s: new / old, client + server CPU a frame: %.3f (from utime + stime: %.3f)\n",
               s, cost[s, "new"] / cost[s, "old"],
               (tcost[s, "old"] > 0 ? tcost[s, "new"] / tcost[s, "old"] : 0)
      else printf "  %s: new / old: unknown (frames not counted)\n", s
    }
  }' "$tmp/results"
if grep -q '^peer ' "$tmp/results"; then
  echo "peers, each on its own Xvfb, measured with the savers on ${screens[0]} (share of one core):"
  awk '
    function row(label, c, s, wall) {
      printf "  %-24s %7.2f %% %7.2f %% %7.2f %%\n", label, 100 * c / wall, 100 * s / wall, 100 * (c + s) / wall
    }
    BEGIN { printf "  %-24s %9s %9s %9s\n", "program", "client", "server", "total" }
    $1 == "peer" { label = $12; for (i = 13; i <= NF; i++) label = label " " $i; row(label, $5, $6, $4) }
    $1 == "saver" && $2 == "'"${screens[0]}"'" { row("kelvane_saver /s (" $12 ")", $5, $6, $4) }
  ' "$tmp/results"
fi

if [ -n "${wayland_pid:-}" ]; then
  wait "$wayland_pid" || true
  cat "$tmp/wayland.txt"
fi

# --- kelvane iconified ------------------------------------------------------------
window="${builds[0]}/kelvane"
start_server "${screens[0]}"
export DISPLAY="$server_display"
window_probe="$(add_probe "$window" window)"
[ -n "$window_probe" ] && have_probes=1
"$window" >"$tmp/window.log" 2>&1 &
window_pid=$!
pids+=("$window_pid")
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
  printf "kelvane (%s):\n", "'"${names[0]}"'"
  if (shown == "") printf "  frames: unknown (no uprobe)\n"
  else printf "  shown: %.1f frames a second; iconified: %d frames in 5 s\n", shown / 2, hidden
  printf "  cpu while iconified: %.3f %% of one core\n", 100 * ns / 5e9
}'
