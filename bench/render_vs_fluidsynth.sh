#!/usr/bin/env bash
# orvion-render against Debian's `fluidsynth -F` on the same song and SoundFont, side by side:
# wall time of each, seconds of sound made, and the speed ratio (orvion-render's sound seconds
# per wall second over fluidsynth's; above 1.0 orvion-render is faster). orvion-render runs
# twice: on one core like fluidsynth, and on its default cores (up to 4).
#
#   bench/render_vs_fluidsynth.sh [BUILD_DIR] [SECONDS] [SOUNDFONT]
set -euo pipefail

BUILD=${1:-build}
SECONDS_OF_SONG=${2:-60}
SF=${3:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
ROUNDS=3

for exe in "$BUILD/orvion-render" "$BUILD/dense_song"; do
  [ -x "$exe" ] || { echo "missing $exe (build with ORVION_BENCH on)" >&2; exit 1; }
done
command -v fluidsynth >/dev/null || { echo "fluidsynth is not installed" >&2; exit 1; }
[ -f "$SF" ] || { echo "no SoundFont $SF" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
song="$work/dense.mid"
"$BUILD/dense_song" "$song" "$SECONDS_OF_SONG"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
# Seconds of 44.1 kHz stereo 16-bit sound in a WAV file.
sound_seconds() { calc "($(stat -c %s "$1") - 44) / 176400"; }

# fluidsynth -F goes on until every voice has died; orvion-render stops with the song. So that
# both make the same sound, orvion-render renders fluidsynth's tail too (--tail).
"$BUILD/orvion-render" --soundfont="$SF" --wav="$work/orvion.wav" "$song"
fluidsynth -n -i -q -F "$work/fluid.wav" -r 44100 -T wav -O s16 "$SF" "$song" >/dev/null 2>&1
tail_ms=$(awk "BEGIN { t = ($(sound_seconds "$work/fluid.wav") - $(sound_seconds "$work/orvion.wav")) * 1000;
                      printf \"%d\", t < 0 ? 0 : (t > 600000 ? 600000 : t) }")

best_one=999999
best_multi=999999
best_fluid=999999
for round in $(seq $ROUNDS); do
  t0=$(now)
  "$BUILD/orvion-render" --soundfont="$SF" --tail="$tail_ms" --cores=1 --wav="$work/orvion.wav" "$song"
  t1=$(now)
  "$BUILD/orvion-render" --soundfont="$SF" --tail="$tail_ms" --wav="$work/orvion.wav" "$song"
  t2=$(now)
  fluidsynth -n -i -q -F "$work/fluid.wav" -r 44100 -T wav -O s16 "$SF" "$song" >/dev/null 2>&1
  t3=$(now)
  one=$(calc "$t1 - $t0")
  multi=$(calc "$t2 - $t1")
  f=$(calc "$t3 - $t2")
  echo "round $round: orvion-render ${one}s on 1 core, ${multi}s on its default cores; fluidsynth -F ${f}s"
  best_one=$(calc "$one < $best_one ? $one : $best_one")
  best_multi=$(calc "$multi < $best_multi ? $multi : $best_multi")
  best_fluid=$(calc "$f < $best_fluid ? $f : $best_fluid")
done

so=$(sound_seconds "$work/orvion.wav")
sf=$(sound_seconds "$work/fluid.wav")
speed_one=$(calc "$so / $best_one")
speed_multi=$(calc "$so / $best_multi")
speed_f=$(calc "$sf / $best_fluid")
echo "song: ${SECONDS_OF_SONG}s dense, SoundFont $(basename "$SF"), orvion-render tail ${tail_ms} ms, best of $ROUNDS"
echo "orvion-render, 1 core:        ${so}s of sound in ${best_one}s (${speed_one}x real time)"
echo "orvion-render, default cores: ${so}s of sound in ${best_multi}s (${speed_multi}x real time)"
echo "fluidsynth -F:                ${sf}s of sound in ${best_fluid}s (${speed_f}x real time)"
echo "speed ratio orvion-render / fluidsynth: $(calc "$speed_one / $speed_f") on 1 core, $(calc "$speed_multi / $speed_f") on the default cores"
