#!/usr/bin/env bash
# The storm: the real player under X, auto-playing through a folder of damaged songs of every
# kind (tools/storm-songs) while Next (F4), Previous (F2), Play, Stop and driver switches come
# at random intervals, with its sound recorded (--audio-file). A sanitized build (ASan) checks
# every access; any other build runs under glibc's malloc checking (MALLOC_CHECK_=3 with the
# debugging allocator preloaded, MALLOC_PERTURB_). Fails when the player dies, exits with a
# signal or a non-zero code, or its output holds a sanitizer or allocator report.
#   tools/storm.sh [SECONDS] [BUILD_DIR]     (default 600 s, build/)
# STORM_SEED repeats a folder of songs and a sequence of keys; STORM_WORDS adds player words.
# Without a DISPLAY that answers it runs itself under an X server of its own (tests/with-x.sh).
set -u
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${2:-build}
root=$(pwd)
for f in "$build/orvion" "$build/storm-songs"; do
  [ -x "$f" ] || { echo "storm: no $f (build first)" >&2; exit 2; }
done
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  [ -n "${STORM_UNDER_X:-}" ] && { echo "storm: no X server" >&2; exit 2; }
  STORM_UNDER_X=1 exec tests/with-x.sh "$0" "$seconds" "$build"
fi
export ORVION_NO_DIALOGS=1 LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE-1} NO_AT_BRIDGE=1

work=$(mktemp -d)
# The storm's player keeps its settings (the drivers it switches to) away from the user's.
export XDG_CONFIG_HOME="$work/config"
player=""
Cleanup() {
  if [ -n "$player" ] && kill -0 "$player" 2>/dev/null; then
    kill -KILL "$player" 2>/dev/null
    wait "$player" 2>/dev/null
  fi
  [ -n "${STORM_KEEP:-}" ] || rm -rf "$work"
}
trap Cleanup EXIT
mkdir "$work/songs"
seed=${STORM_SEED:-$RANDOM}
RANDOM=$seed
"$build/storm-songs" "$work/songs" 200 "$seed" || { echo "storm: cannot write songs" >&2; exit 2; }

sanitized=0
grep -q '^ORVION_SANITIZE:.*=.\+' "$build/CMakeCache.txt" 2>/dev/null && sanitized=1
env=()
if [ $sanitized -eq 0 ]; then
  debug=$(ls /lib/*/libc_malloc_debug.so.0 /usr/lib/*/libc_malloc_debug.so.0 2>/dev/null | head -1)
  env=(MALLOC_CHECK_=3 MALLOC_PERTURB_=$((RANDOM % 255 + 1)))
  [ -n "$debug" ] && env+=(LD_PRELOAD="$debug")
fi
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
[ -f "$soundfont" ] || soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2

log="$work/player.log"
# STORM_WORDS: more player words (e.g. -we2 to start on the MCI sequencer).
(cd "$work" && exec env "${env[@]}" "$root/$build/orvion" -wp ${STORM_WORDS:-} --soundfont="$soundfont" \
   --audio-file="$work/storm.wav" songs/*.mid) >"$log" 2>&1 &
player=$!

window=""
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --pid "$player" --name "Orvion v1.00 Quillon" 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$player" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "storm: the player's window did not appear (seed $seed)" >&2
  tail -40 "$log" >&2
  exit 1
fi

Send() {
  xdotool windowfocus --sync "$window" >/dev/null 2>&1
  xdotool key --clearmodifiers "$@" >/dev/null 2>&1
}
Visible() { xdotool search --onlyvisible --pid "$player" --name "" 2>/dev/null | wc -l; }
# A menu command by its mnemonics, once the menu is on the screen (a key the window was not
# ready for is sent again). Escape first closes a menu an earlier command may have left open.
Menu() {
  local closed
  for _ in 1 2 3; do
    Send Escape
    closed=$(Visible)
    Send "$1"
    for _ in $(seq 1 20); do
      if [ "$(Visible)" -gt "$closed" ]; then
        xdotool key --clearmodifiers "$2" >/dev/null 2>&1
        return 0
      fi
      sleep 0.05
    done
  done
  return 1
}

# A Driver menu command by its mnemonic. Alt+D opens the Display menu, which comes first with the
# same mnemonic: F10 opens the menu bar at File, two steps right is Driver.
DriverMenu() {
  local closed
  for _ in 1 2 3; do
    Send Escape
    closed=$(Visible)
    Send F10
    for _ in $(seq 1 20); do
      if [ "$(Visible)" -gt "$closed" ]; then
        xdotool key --clearmodifiers Right Right "$1" >/dev/null 2>&1
        return 0
      fi
      sleep 0.05
    done
  done
  return 1
}

actions=0 alive=1
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  kill -0 "$player" 2>/dev/null || { alive=0; break; }
  case $((RANDOM % 12)) in
    0|1|2|3|4) Send F4 ;;
    5|6) Send F2 ;;
    7) Send F3 ;;
    8) Send F5 ;;
    9|10) case $((RANDOM % 3)) in 0) DriverMenu s ;; 1) DriverMenu o ;; 2) DriverMenu m ;; esac ;;
    11) Send F8 ;;
  esac
  actions=$((actions + 1))
  sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
done

status=0
if [ $alive -eq 1 ]; then
  # File > Exit, as a user ends it; a player that does not go is killed and fails the storm.
  Menu alt+f x
  for _ in $(seq 1 300); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$player" 2>/dev/null; then
    echo "storm: the player did not exit after File > Exit" >&2
    if command -v gdb >/dev/null; then
      gdb -p "$player" -batch -ex "thread apply all bt 12" 2>/dev/null |
        grep -E '^(Thread|#)' | grep -v libgomp >"$work/stacks.txt"
      grep -B1 -A12 'Thread 1 ' "$work/stacks.txt" >&2
    fi
    kill -TERM "$player" 2>/dev/null
    status=1
  fi
fi
wait "$player"
rc=$?
player=""
echo "storm: $actions actions in ${seconds}s, seed $seed, player exit $rc$([ $sanitized -eq 1 ] && echo ', ASan' || echo ', malloc checking')"
if [ $alive -eq 0 ] || [ $rc -ne 0 ]; then
  echo "storm: the player ended with $rc during the storm" >&2
  status=1
fi
if grep -Eq 'AddressSanitizer|LeakSanitizer|runtime error:|free\(\)|malloc\(\)|corrupted|double free' "$log"; then
  echo "storm: report in the player's output" >&2
  status=1
fi
if [ $status -ne 0 ]; then
  grep -Ev 'DirectX Failed|: not found|holds no song|illegal|a directory' "$log" | tail -60 >&2
  cp "$log" "${STORM_LOG:-/tmp/storm-$seed.log}" && echo "storm: log in ${STORM_LOG:-/tmp/storm-$seed.log}" >&2
fi
exit $status
