#!/usr/bin/env bash
# Installs the Debian 12 packages Korvalune needs to build, test and run.
# Only packages that are missing are installed; safe to run repeatedly.
set -euo pipefail

build_pkgs=(
  cmake ninja-build g++ pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-multimedia-dev qt6-svg-dev
  qt6-httpserver-dev libqt6sql6-sqlite libgl-dev
  qcoro-qt6-dev libzip-dev libssl-dev qtkeychain-qt6-dev libxlsxwriter-dev libxcb1-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev librubberband-dev libpulse-dev
  zlib1g-dev
)
run_pkgs=(
  ffmpeg gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  xvfb xauth xdotool pulseaudio pulseaudio-utils sox fonts-roboto fonts-noto-color-emoji unzip curl qt6-translations-l10n
)
demo_pkgs=(wesnoth-1.16-music sound-theme-freedesktop imagemagick)

want=("${build_pkgs[@]}" "${run_pkgs[@]}")
if [[ "${1:-}" == "--demo" ]]; then
  want+=("${demo_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
