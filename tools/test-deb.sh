#!/usr/bin/env bash
# The Debian package, tried as a user would: built with CPack from the build directory,
# installed into this machine with its dependencies, the installed player started under Xvfb
# from another directory (scene shown, manual found, nothing reported on its error output),
# then removed and purged, leaving nothing behind. It changes the machine, so it needs root and
# is not part of ctest; test.sh runs it when it runs as root (as CI does).
#   tools/test-deb.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
fail() { echo "test-deb: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root"
if dpkg-query -W -f='${Status}' orvion 2>/dev/null | grep -q "install ok installed"; then
  fail "a package orvion is installed already; it is left alone"
fi

log=$(mktemp)
deb=$(tools/make-deb.sh "$build" 2>"$log") || { cat "$log" >&2; fail "the package was not built"; }
deb=$(realpath "$deb")
rm -f "$log"
echo "test-deb: built $deb"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libgtk-3-0 libfluidsynth3 libasound2 libsdl2-2.0-0 libepoxy0 libfreetype6 libpng16-16; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -f "$deb" Recommends | grep -q fluid-soundfont-gm || fail "the SoundFont is not recommended"

trap 'dpkg --purge orvion >/dev/null 2>&1 || true' EXIT
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "$deb" >/dev/null 2>&1 ||
  apt-get install -y --no-install-recommends "$deb" || fail "apt-get install failed"
for f in /usr/bin/orvion /usr/bin/orvion-render /usr/bin/zpack /usr/bin/songbundle /usr/bin/qimtool \
         /usr/share/orvion/orvio.qsc /usr/share/applications/orvion.desktop; do
  [ -e "$f" ] || fail "$f not installed"
done
# The MIME database of the system took the song bundle's type (dpkg's trigger).
grep -q 'application/x-orvion-song-bundle:\*\.midb' /usr/share/mime/globs2 ||
  fail "the song bundle's type is not in the MIME database"
/usr/bin/orvion --version | grep -q "Orvion v1.00 Quillon" || fail "--version"

export ORVION_NO_DIALOGS=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
out=$(ORVION_PACKAGED_PREFIX=/usr tests/with-x.sh "$build/tests/e2e_tests" \
        --gtest_filter=Installed.ThePackagedPlayerRunsFromAnywhere 2>&1) || { echo "$out" >&2; fail "the installed player"; }
grep -q '\[  PASSED  \] 1 test' <<<"$out" && ! grep -q SKIPPED <<<"$out" ||
  { echo "$out" >&2; fail "the installed player's test did not run"; }

dpkg --remove orvion >/dev/null || fail "dpkg --remove failed"
[ ! -e /usr/bin/orvion ] || fail "/usr/bin/orvion left after removal"
# (A package without configuration files is gone at removal already; purge then only warns.)
dpkg --purge orvion >/dev/null 2>&1 || fail "dpkg --purge failed"
[ ! -e /usr/share/orvion ] || fail "/usr/share/orvion left after purge"
! grep -q 'orvion' /usr/share/mime/globs2 || fail "the song bundle's type left in the MIME database"
dpkg-query -W orvion >/dev/null 2>&1 && fail "the package is still known to dpkg"
trap - EXIT
echo "test-deb: built, installed, ran, removed: $deb"
