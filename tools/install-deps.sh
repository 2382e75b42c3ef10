#!/usr/bin/env bash
# Installs the Debian packages Orvion needs to build, run and test.
# Only what is missing is installed; through sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libgtk-3-dev libglib2.0-dev libepoxy-dev libx11-dev libegl-dev libegl-mesa0
  libfluidsynth-dev fluidsynth libasound2-dev libsdl2-dev
  libfreetype-dev libfontconfig-dev libpng-dev libuchardet-dev
  fonts-vlgothic fonts-misaki fonts-atarismall
  fluid-soundfont-gm timgm6mb-soundfont
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-utils x11-apps imagemagick xdg-utils sox
  libgl1-mesa-dri mesa-utils
  dbus-daemon libglib2.0-bin
  clang libclang-rt-14-dev
  librsvg2-bin file dpkg-dev
  appstream desktop-file-utils man-db bsdextrautils shared-mime-info
  gettext locales
)

# The locales the language tests run the player under.
LOCALES=(ja_JP en_US de_DE)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for l in "${LOCALES[@]}"; do
  if ! locale -a 2>/dev/null | grep -qx "$l.utf8"; then
    echo "generating the locale $l.UTF-8" >&2
    $SUDO localedef -i "$l" -f UTF-8 "$l.UTF-8"
  fi
done
