#!/usr/bin/env bash
# The player's benchmarks, under an X server (DISPLAY, e.g. Xvfb :99):
#  1. CPU of the whole player while it plays P2.MID with the 3D view at 30 frames per second
#     (the synthesizer writing its sound to a WAV file, as there is no sound server), of the
#     player showing its blocks without playing, and of bin gl_triangle (a bare GtkGLArea of
#     the same size drawing one triangle at 30 fps), side by side, with the ratios.
#  2. Time from the start of the program to its first presented frame (the status panel's text
#     on the screen), over several starts.
# usage: bench/player_bench.sh [BUILD_DIR] [SECONDS] [STARTS]
# ORVION_BENCH_ARGS adds words to every start of the player (e.g. --soundfont=PATH).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
starts=${3:-5}
export DISPLAY=${DISPLAY:-:99}
tmp=$(mktemp -d /tmp/orvion-bench-XXXXXX)
# The measured players keep no settings of the user's.
export XDG_CONFIG_HOME="$tmp/config"
trap 'kill ${pids:-} 2>/dev/null || true; rm -rf "$tmp"' EXIT
tick=$(getconf CLK_TCK)
read -r -a extra <<<"${ORVION_BENCH_ARGS:-}"

cpu_ticks() {  # utime + stime of a process, in clock ticks
  awk '{print $14 + $15}' "/proc/$1/stat"
}

# Runs "$@" for the measured seconds after a warm-up of 3 s; prints its CPU share in percent.
measure() {
  "$@" >"$tmp/out.log" 2>&1 &
  local pid=$!
  pids="$pid"
  sleep 3
  local a b
  a=$(cpu_ticks "$pid")
  sleep "$seconds"
  b=$(cpu_ticks "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pids=""
  awk -v a="$a" -v b="$b" -v t="$tick" -v s="$seconds" 'BEGIN {printf "%.2f", (b - a) / t / s * 100}'
}

cd "$tmp"
playing=$(measure "$build/orvion" "${extra[@]}" -wp "--audio-file=$tmp/out.wav" "$build/P2.MID")
idle=$(measure "$build/orvion" "${extra[@]}" "--audio-file=$tmp/idle.wav" "$build/P2.MID")
triangle=$(measure "$build/gl_triangle")
echo "CPU over ${seconds} s (percent of one core):"
echo "  player playing P2.MID, 3D view at 30 fps: $playing"
echo "  player showing its blocks, not playing:   $idle"
echo "  gl_triangle, one triangle at 30 fps:      $triangle"
awk -v p="$playing" -v i="$idle" -v t="$triangle" 'BEGIN {
  printf "  ratio playing / triangle: %.2f\n  ratio not playing / triangle: %.2f\n", p / t, i / t }'

# Start-up: from the exec to the first frame on the screen (white status text in the bottom
# 20 rows of the window), polled by screenshots.
echo "Start to first presented frame (ms):"
for ((i = 0; i < starts; i++)); do
  t0=$(date +%s%N)
  "$build/orvion" "${extra[@]}" "--audio-file=$tmp/start.wav" >"$tmp/start.log" 2>&1 &
  pid=$!
  pids="$pid"
  shown=""
  for ((k = 0; k < 1000; k++)); do
    id="" h=""
    for w in $(xdotool search --pid "$pid" --name "Orvion v1.00 Quillon" 2>/dev/null || true); do
      wh=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | awk -F= '$1 == "HEIGHT" {print $2}')
      if [ -n "$wh" ] && [ "$wh" -ge 128 ]; then id=$w h=$wh; fi
    done
    if [ -n "$id" ]; then
      if import -window "$id" -crop "256x20+0+$((h - 20))" -depth 8 rgb:"$tmp/p.rgb" 2>/dev/null &&
        python3 -c "import sys; d=open('$tmp/p.rgb','rb').read(); sys.exit(0 if any(d[j]>200 and d[j+1]>200 and d[j+2]>200 for j in range(0,len(d)-2,3)) else 1)"; then
        shown=$(( ($(date +%s%N) - t0) / 1000000 ))
        break
      fi
    fi
    sleep 0.005
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pids=""
  echo "  start $((i + 1)): ${shown:-no frame seen}"
done
