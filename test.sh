#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Display tests run under an Xvfb server
# this script starts itself (Mesa's software renderer draws the GL frames).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
# No debug information and no benchmarks in the test build: they only cost build time here.
./tools/build.sh build "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" -DORVION_BENCH=OFF

# A private X server for the window and GL tests.
display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/tmp/orvion-xvfb.log 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
export DISPLAY="$display"
export ORVION_NO_DIALOGS=1
export LIBGL_ALWAYS_SOFTWARE=1
export NO_AT_BRIDGE=1

jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

# The Debian package built, installed into this machine, run and removed: it changes the
# machine, so only as root (CI runs as root on a fresh machine).
if [ "$(id -u)" -eq 0 ]; then
  tools/test-deb.sh build
else
  echo "test.sh: the package test needs root; skipped (run sudo tools/test-deb.sh)" >&2
fi

# The same suite under the sanitizers, then every fuzz harness for a short while.
tools/sanitize.sh
tools/fuzz.sh "${ORVION_FUZZ_SECONDS:-30}"
