#!/usr/bin/env bash
# Idle CPU of the running player window: starts the player (under the current DISPLAY, or a
# private Xvfb), lets it settle, and prints its CPU time over a measuring window as a share of
# one core.   bench/idle_cpu.sh [player] [seconds] [player words...]
set -euo pipefail
player=${1:-build/orvion}
seconds=${2:-10}
shift 2 2>/dev/null || shift $# 2>/dev/null || true
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=:97
  sleep 1
fi
export ORVION_NO_DIALOGS=1
# The measured player reads no settings of the user's (an empty folder of its own).
config=$(mktemp -d /tmp/orvion-idle-XXXXXX)
export XDG_CONFIG_HOME="$config"
"$player" "$@" >/dev/null 2>&1 &
pid=$!
sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks); s1=$(date +%s.%N)
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
rm -rf "$config"
awk -v t0="$t0" -v t1="$t1" -v s0="$s0" -v s1="$s1" -v hz="$hz" \
  'BEGIN { printf "idle CPU: %.2f %% of one core over %.1f s\n", (t1 - t0) / hz / (s1 - s0) * 100, s1 - s0 }'
