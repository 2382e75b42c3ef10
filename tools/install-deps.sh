#!/usr/bin/env bash
# Installs the Debian packages Orvion needs to build, run and test.
# Only what is missing is installed; through sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libgtk-3-dev libepoxy-dev
  libfluidsynth-dev fluidsynth libasound2-dev libsdl2-dev
  libfreetype-dev libfontconfig-dev libpng-dev libuchardet-dev
  fonts-vlgothic fonts-misaki fonts-atarismall
  fluid-soundfont-gm timgm6mb-soundfont
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-utils x11-apps imagemagick xdg-utils sox
  libgl1-mesa-dri mesa-utils
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
