#!/usr/bin/env bash
# Configures and builds Orvion into the given build directory (default build/); further words are
# CMake settings (-DNAME=VALUE), applied on every call.
#   tools/build.sh [DIR] [-DNAME=VALUE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
jobs=${ORVION_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ ! -f "$dir/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build "$dir" -j"$jobs"
