#!/usr/bin/env bash
# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# playback tests under ThreadSanitizer. Any report fails the run. Expects DISPLAY to name an
# X server for the display tests (test.sh starts one).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# Leaks are the libraries' (GTK, fontconfig keep caches for the process); our own blocks are
# checked by the pool tests.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Line tables are enough for the reports' stack traces.
flags=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DORVION_BENCH=OFF)
./tools/build.sh build-asan -DORVION_SANITIZE=address,undefined "${flags[@]}"
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600

# The storm: the real player through a folder of damaged songs with keys and driver switches at
# random intervals, half a minute under ASan and half a minute under glibc's malloc checking
# (the release build of test.sh). tools/storm.sh SECONDS hunts longer.
storm=${ORVION_STORM_SECONDS:-30}
./tools/storm.sh "$storm" build-asan
if [ -x build/orvion ]; then
  ./tools/storm.sh "$storm" build
fi

# The playback threads: the MIDI tests and the storm and soak of the player. FluidSynth loads
# SoundFont samples on OpenMP threads, whose runtime TSan cannot see into: one thread for it.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export OMP_NUM_THREADS=1
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVION_SANITIZE=thread "${flags[@]}" \
      >/dev/null
cmake --build build-tsan -j"$jobs" --target midi_tests reliability_tests
ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 600 -L "midi|reliability"
