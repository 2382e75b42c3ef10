#!/usr/bin/env bash
# Runs one test program under an X server of its own (Xvfb, Mesa's software GL), so that the
# window tests running side by side never share focus, pointer or screen.
#   tests/with-x.sh PROGRAM [ARGS...]
set -u
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$fdfile" ] && break
  sleep 0.05
done
display=$(head -1 "$fdfile")
rm -f "$fdfile"
if [ -z "$display" ]; then
  kill "$xvfb" 2>/dev/null
  echo "with-x: Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
