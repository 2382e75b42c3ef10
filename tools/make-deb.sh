#!/usr/bin/env bash
# Builds the Debian package of Orvion with CPack and prints its path.
#   tools/make-deb.sh [BUILD_DIR]
# Without a directory a release build for the prefix /usr is made in build-deb/ (no tests, no
# benchmarks); with one, that build directory is packaged as it is configured.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-}
if [ -z "$dir" ]; then
  dir=build-deb
  ./tools/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DORVION_TESTS=OFF -DORVION_BENCH=OFF >&2
else
  cmake --build "$dir" -j"${ORVION_JOBS:-$(nproc 2>/dev/null || echo 2)}" >&2
fi
(cd "$dir" && cpack -G DEB >&2)
ls -t "$dir"/orvion_*.deb | head -1
