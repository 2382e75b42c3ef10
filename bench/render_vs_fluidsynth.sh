#!/usr/bin/env bash
# orvion-render against Debian's `fluidsynth -F` on the same songs and SoundFont, side by side:
# wall and CPU time (user + system) of each, seconds of sound made, and the ratios (above 1.0 in
# speed orvion-render is faster; CPU ratio below 1.0 it costs less). orvion-render runs with both
# of its drivers on its default single synthesizer core, and with the timer driver on 4 cores.
# Speed and CPU are compared per second of sound made (the stream driver renders no tail).
#
#   bench/render_vs_fluidsynth.sh [BUILD_DIR] [SECONDS] [SOUNDFONT] [SONG...]
#
# Without songs it renders a dense generated song of SECONDS seconds (dense_song).
set -euo pipefail

BUILD=${1:-build}
SECONDS_OF_SONG=${2:-60}
SF=${3:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
shift 3 2>/dev/null || shift $#
ROUNDS=${ROUNDS:-3}

for exe in "$BUILD/orvion-render" "$BUILD/dense_song"; do
  [ -x "$exe" ] || { echo "missing $exe (build with ORVION_BENCH on)" >&2; exit 1; }
done
command -v fluidsynth >/dev/null || { echo "fluidsynth is not installed" >&2; exit 1; }
[ -f "$SF" ] || { echo "no SoundFont $SF" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
songs=("$@")
if [ ${#songs[@]} -eq 0 ]; then
  "$BUILD/dense_song" "$work/dense.mid" "$SECONDS_OF_SONG"
  songs=("$work/dense.mid")
fi

calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
# Seconds of 44.1 kHz stereo 16-bit sound in a WAV file.
sound_seconds() { calc "($(stat -c %s "$1") - 44) / 176400"; }
# Runs "$@"; prints "wall cpu" in seconds.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %.3f", $1, $2 + $3 }' "$work/time"
}

# Best (least) wall and CPU over the rounds, summed over the songs, per contender.
declare -A wall cpu sound
contenders=(timer stream timer4 fluidsynth)
for c in "${contenders[@]}"; do wall[$c]=0 cpu[$c]=0 sound[$c]=0; done
for song in "${songs[@]}"; do
  # fluidsynth -F goes on until every voice has died; orvion-render stops with the song. So that
  # both make the same sound, orvion-render renders fluidsynth's tail too (--tail).
  "$BUILD/orvion-render" --soundfont="$SF" --wav="$work/orvion.wav" "$song" >/dev/null 2>&1
  fluidsynth -n -i -q -F "$work/fluid.wav" -r 44100 -T wav -O s16 "$SF" "$song" >/dev/null 2>&1
  tail_ms=$(awk "BEGIN { t = ($(sound_seconds "$work/fluid.wav") - $(sound_seconds "$work/orvion.wav")) * 1000;
                        printf \"%d\", t < 0 ? 0 : (t > 600000 ? 600000 : t) }")
  for c in "${contenders[@]}"; do
    best_w=999999 best_c=999999
    for round in $(seq "$ROUNDS"); do
      case $c in
        timer) r=$(timed "$BUILD/orvion-render" --soundfont="$SF" --tail="$tail_ms" --wav="$work/$c.wav" "$song") ;;
        # No tail: with the stream driver the synthesizer closes with the song.
        stream) r=$(timed "$BUILD/orvion-render" --driver=stream --soundfont="$SF" --wav="$work/$c.wav" "$song") ;;
        timer4) r=$(timed "$BUILD/orvion-render" --cores=4 --soundfont="$SF" --tail="$tail_ms" --wav="$work/$c.wav" "$song") ;;
        fluidsynth) r=$(timed fluidsynth -n -i -q -F "$work/$c.wav" -r 44100 -T wav -O s16 "$SF" "$song") ;;
      esac
      read -r w u <<<"$r"
      best_w=$(calc "$w < $best_w ? $w : $best_w")
      best_c=$(calc "$u < $best_c ? $u : $best_c")
    done
    wall[$c]=$(calc "${wall[$c]} + $best_w")
    cpu[$c]=$(calc "${cpu[$c]} + $best_c")
    sound[$c]=$(calc "${sound[$c]} + $(sound_seconds "$work/$c.wav")")
  done
done

echo "${#songs[@]} song(s), SoundFont $(basename "$SF"), best of $ROUNDS rounds per song, summed:"
printf "  %-28s %9s %9s %9s %8s %8s\n" "" "sound s" "wall s" "CPU s" "speed" "CPU"
for c in "${contenders[@]}"; do
  case $c in
    timer) label="orvion-render timer, 1 core" ;;
    stream) label="orvion-render stream, 1 core" ;;
    timer4) label="orvion-render timer, 4 cores" ;;
    fluidsynth) label="fluidsynth -F" ;;
  esac
  speed=$(calc "(${sound[$c]} / ${wall[$c]}) / (${sound[fluidsynth]} / ${wall[fluidsynth]})")
  cpu_ratio=$(calc "(${cpu[$c]} / ${sound[$c]}) / (${cpu[fluidsynth]} / ${sound[fluidsynth]})")
  printf "  %-28s %9s %9s %9s %7sx %7sx\n" "$label" "${sound[$c]}" "${wall[$c]}" "${cpu[$c]}" "$speed" "$cpu_ratio"
done
echo "  (speed: sound seconds per wall second against fluidsynth's; CPU: CPU per sound second against fluidsynth's)"
