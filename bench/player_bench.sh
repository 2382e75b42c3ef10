#!/usr/bin/env bash
# The player's benchmarks, under an X server (DISPLAY, e.g. Xvfb :99):
#  1. CPU of the whole player while it plays P2.MID with the 3D view at 30 frames per second
#     (the synthesizer writing its sound to a WAV file, as there is no sound server), of the
#     player showing its blocks without playing, of the player with the 3D view off (-q), of
#     the player showing its blocks through the other present (ORVION_PRESENT=area: a GtkGLArea
#     instead of the read-back the software rasteriser gets), of bin gl_triangle (a bare
#     GtkGLArea of the same size drawing one triangle at 30 fps; with --cairo, the frame read
#     back from a GDK GL context and painted into a GtkDrawingArea; with --egl, the same from an
#     EGL context of its own, so that GTK paints no GL at all) and of
#     FluidSynth playing P2.MID in real time into a file (its "file" audio driver), side by
#     side, with the ratios; then the CPU of each thread, resident memory and thread counts.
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
sf=${ORVION_BENCH_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}

cpu_ticks() {  # utime + stime of a process, in clock ticks
  awk '{print $14 + $15}' "/proc/$1/stat"
}

# Each thread's utime + stime: "tid name ticks" lines.
thread_ticks() {
  local t
  for t in /proc/"$1"/task/*; do
    echo "$(basename "$t") $(tr ' ' '_' <"$t/comm") $(awk '{print $14 + $15}' "$t/stat" 2>/dev/null || echo 0)"
  done
}

# Runs "$@" for the measured seconds after a warm-up of 3 s; prints its CPU share in percent and
# leaves its threads' shares, resident memory and thread count in $tmp/NAME.threads / .memory.
measure() {
  local name=$1
  shift
  "$@" >"$tmp/out.log" 2>&1 &
  local pid=$!
  pids="$pid"
  sleep 3
  local a b
  a=$(cpu_ticks "$pid")
  thread_ticks "$pid" >"$tmp/$name.t0"
  sleep "$seconds"
  b=$(cpu_ticks "$pid")
  thread_ticks "$pid" >"$tmp/$name.t1"
  awk '/^VmRSS|^VmHWM|^Threads/ {printf "%s %s ", $1, $2} END {print ""}' "/proc/$pid/status" \
    >"$tmp/$name.memory"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pids=""
  # Each thread that ran, busiest first, then how many threads never ran in the window.
  awk -v t="$tick" -v s="$seconds" 'NR == FNR {a[$1] = $3; next}
    {d = $3 - a[$1]; if (d > 0) printf "    %-18s %6.2f\n", $2, d / t / s * 100; else idle++}
    END {if (idle) printf "    (%d thread(s) idle throughout)\n", idle}' \
    "$tmp/$name.t0" "$tmp/$name.t1" | sort -k2,2nr >"$tmp/$name.threads"
  awk -v a="$a" -v b="$b" -v t="$tick" -v s="$seconds" 'BEGIN {printf "%.2f", (b - a) / t / s * 100}'
}

cd "$tmp"
playing=$(measure playing "$build/orvion" "${extra[@]}" -wp "--audio-file=$tmp/out.wav" "$build/P2.MID")
idle=$(measure idle "$build/orvion" "${extra[@]}" "--audio-file=$tmp/idle.wav" "$build/P2.MID")
flat=$(measure flat "$build/orvion" "${extra[@]}" -q "--audio-file=$tmp/flat.wav" "$build/P2.MID")
area=$(ORVION_PRESENT=area measure area "$build/orvion" "${extra[@]}" "--audio-file=$tmp/area.wav" "$build/P2.MID")
# The bare loops on one llvmpipe thread (the baseline the player is compared with).
triangle=$(LP_NUM_THREADS=1 measure triangle "$build/gl_triangle")
# The same frame read back and painted by cairo into a drawing area: the other present.
cairo=$(LP_NUM_THREADS=1 measure cairo "$build/gl_triangle" 0 --cairo)
egl=$(LP_NUM_THREADS=1 measure egl "$build/gl_triangle" 0 --egl)
fluid=$(measure fluid fluidsynth -n -i -q -a file -o "audio.file.name=$tmp/fluid.wav" "$sf" \
  "$build/P2.MID")
echo "CPU over ${seconds} s (percent of one core):"
echo "  player playing P2.MID, 3D view at 30 fps: $playing"
echo "  player showing its blocks, not playing:   $idle"
echo "  player with the 3D view off, not playing: $flat"
echo "  player showing its blocks, GL-area present: $area"
echo "  gl_triangle, one triangle at 30 fps:      $triangle"
echo "  gl_triangle --cairo (read back, cairo):   $cairo"
echo "  gl_triangle --egl (own context, cairo):    $egl"
echo "  fluidsynth playing P2.MID into a file:    $fluid"
awk -v p="$playing" -v i="$idle" -v t="$triangle" -v f="$fluid" 'BEGIN {
  printf "  ratio playing / (triangle + fluidsynth): %.2f\n", p / (t + f)
  printf "  ratio not playing / triangle: %.2f\n", i / t }'
echo "CPU per thread (percent of one core):"
for name in playing idle flat triangle fluid; do
  echo "  $name:"
  cat "$tmp/$name.threads"
done
echo "Memory (kB) and threads:"
for name in playing idle flat triangle fluid; do
  printf "  %-9s %s\n" "$name" "$(cat "$tmp/$name.memory")"
done
awk '{for (i = 1; i < NF; i++) if ($i == "VmRSS:") r[FILENAME] = $(i + 1)}
  END {p = r[ARGV[1]]; s = r[ARGV[2]] + r[ARGV[3]];
       if (s > 0) printf "  ratio playing / (triangle + fluidsynth): %.2f\n", p / s}' \
  "$tmp/playing.memory" "$tmp/triangle.memory" "$tmp/fluid.memory"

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
