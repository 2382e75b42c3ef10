#!/usr/bin/env bash
# Takes the screenshot of the AppStream metainfo from the real player: build/orvion under a
# private Xvfb, playing the sample song among others, its window photographed (menu bar and
# scene) and scaled up three times, pixel for pixel, into data/screenshot.png.
#   tools/take-screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
out=$(pwd)/data/screenshot.png
work=$(mktemp -d)
for n in $(seq 300 400); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
player=""
trap 'kill $player $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 ORVION_NO_DIALOGS=1
for i in 1 2 3 4 5 6 7; do cp "$build/P2.MID" "$work/song$i.mid"; done
(cd "$work" && exec "$build/orvion" -wp --audio-file="$work/out.wav" song*.mid) &
player=$!
# The toplevel: of the windows the player's toolkit makes, the one at least the scene's size.
window=""
for _ in $(seq 100); do
  for id in $(xdotool search --pid "$player" --name "Orvion v1.00 Quillon" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$WIDTH" -ge 256 ] && [ "$HEIGHT" -ge 128 ]; then window=$id; break; fi
  done
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "take-screenshot: no player window" >&2; exit 1; }
# Let the blocks gather and the song's title come up.
sleep 4
import -window "$window" "$work/shot.png"
convert "$work/shot.png" -filter point -resize 300% -strip "$out"
identify "$out"
