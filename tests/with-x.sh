#!/usr/bin/env bash
# Runs one test program under an X server of its own (Xvfb, Mesa's software GL). Every window
# test of the program shares that server: ctest runs one test per process through this script,
# and a program run whole keeps the one server for all its tests. The server goes with the
# program however it ends: passed, failed, killed, or this script interrupted. Both also get a
# parent-death signal, so not even a killed script leaves them behind.
#   tests/with-x.sh PROGRAM [ARGS...]
set -u
dir=$(mktemp -d) || exit 1
xvfb="" program=""
Stop() {
  if [ -n "$program" ]; then
    kill -TERM "$program" 2>/dev/null
    wait "$program" 2>/dev/null
  fi
  if [ -n "$xvfb" ]; then
    kill -TERM "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap Stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

guard=()
command -v setpriv >/dev/null && guard=(setpriv --pdeathsig TERM)
# Xvfb picks a free display and writes its number into the pipe once it accepts clients; it
# closes the pipe without a number when it cannot start.
mkfifo "$dir/display" || exit 1
"${guard[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" \
  >/dev/null 2>&1 &
xvfb=$!
display=""
read -r -t 60 display <"$dir/display"
if [ -z "$display" ]; then
  echo "with-x: Xvfb did not start" >&2
  exit 1
fi

# In the background so that a signal to this script is handled at once, not after the program;
# with the interrupt and quit keys working in it as they would in the foreground.
export DISPLAY=":$display"
# Unattended, as test.sh runs the suite: message boxes go to stderr (nobody can answer them),
# GL on Mesa's software renderer, no accessibility bus.
export ORVION_NO_DIALOGS=${ORVION_NO_DIALOGS-1} LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE-1}
export NO_AT_BRIDGE=${NO_AT_BRIDGE-1}
( trap - INT QUIT; exec "${guard[@]}" "$@" ) &
program=$!
wait "$program"
rc=$?
program=""
exit $rc
