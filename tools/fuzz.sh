#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for the given seconds (default 30),
# starting from the seeds in tests/fuzz/corpus/NAME/. A crash, a sanitizer report or a leak in
# our blocks fails the run; the failing input is left in build-fuzz/crashes/.
#   tools/fuzz.sh [seconds] [harness...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVION_FUZZ=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    -DORVION_TESTS=OFF -DORVION_BENCH=OFF >/dev/null
fi
cmake --build build-fuzz -j"$jobs" >/dev/null
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do n=$(basename "$f" _fuzz.cpp); names+=("$n"); done
fi
mkdir -p build-fuzz/crashes
status=0
for n in "${names[@]}"; do
  work=build-fuzz/corpus/$n
  mkdir -p "$work"
  [ -d "tests/fuzz/corpus/$n" ] && cp -n tests/fuzz/corpus/"$n"/* "$work"/ 2>/dev/null || true
  dict=()
  [ -f "tests/fuzz/$n.dict" ] && dict=(-dict="tests/fuzz/$n.dict")
  log=build-fuzz/$n.log
  if build-fuzz/fuzz_"$n" "$work" "${dict[@]}" -max_total_time="$seconds" -max_len=65536 \
       -timeout=10 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/crashes/"$n"- >"$log" 2>&1; then
    runs=$(grep -oE 'Done [0-9]+ runs' "$log" | tail -1 | grep -oE '[0-9]+' || echo "?")
    echo "fuzz $n: ok, $runs runs in ${seconds}s"
  else
    echo "fuzz $n: FAILED (see $log)"
    tail -30 "$log"
    status=1
  fi
done
exit $status
