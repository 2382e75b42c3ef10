#!/usr/bin/env bash
# orvion-render through a long silence: a song of two notes 0x0FFFFFFF ticks apart (division 96,
# 120 beats per minute: sixteen days of song time), rendered without --wav, to its End of Track
# (--max-seconds raised past it) and to the default limit of six hours. Prints the best wall
# time of a few rounds (loading the SoundFont included; the small TimGM6mb by default) and the
# clock steps the render took. Give another build directory (an older build, say) to compare; a
# build without --max-seconds is timed once to the song's end.
#
#   bench/render_silence.sh [BUILD_DIR] [ROUNDS] [SOUNDFONT]
set -euo pipefail

BUILD=${1:-build}
ROUNDS=${2:-5}
SF=${3:-/usr/share/sounds/sf2/TimGM6mb.sf2}
exe="$BUILD/orvion-render"
[ -x "$exe" ] || { echo "missing $exe" >&2; exit 1; }
[ -f "$SF" ] || { echo "no SoundFont $SF" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
song="$work/rest.mid"
# MThd, format 0, one track, division 96; the track: Note On, Note Off 96 ticks later, Note On
# after a rest of 0x0FFFFFFF ticks (FF FF FF 7F), Note Off 96 ticks later, End of Track.
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\27' >"$song"
printf '\0\220\74\144\140\200\74\100\377\377\377\177\220\76\144\140\200\76\100\0\377\57\0' >>"$song"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }

# best_of LABEL ARGS...: the best wall time of the rounds, with what the last one said.
best_of() {
  local label=$1 best=999999 t0 t1 said
  shift
  for _ in $(seq "$ROUNDS"); do
    t0=$(now)
    said=$("$exe" --soundfont="$SF" "$@" 2>&1 >/dev/null || true)
    t1=$(now)
    best=$(calc "$t1 - $t0 < $best ? $t1 - $t0 : $best")
  done
  printf '%-32s %8.3f s   %s\n' "$label" "$best" "$(echo "$said" | tr '\n' ' ')"
}

if "$exe" --soundfont="$SF" --max-seconds=1 --events=/dev/null "$song" 2>/dev/null; then
  best_of "to the End of Track:" --verbose --max-seconds=2000000 --events=/dev/null "$song"
  best_of "to the six-hour limit:" --verbose --events=/dev/null "$song"
  best_of "stream driver, End of Track:" --driver=stream --verbose --max-seconds=2000000 \
    --events=/dev/null "$song"
else
  # A build from before --max-seconds steps through the whole silence: once is enough.
  ROUNDS=1 best_of "to the End of Track (stepping):" --events=/dev/null "$song"
fi
