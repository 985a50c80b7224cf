#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
    g++ cmake ninja-build make pkg-config git
    zlib1g-dev libbz2-dev libpng-dev libjpeg62-turbo-dev libgif-dev
    libogg-dev libvorbisidec-dev libvorbis-dev libjson-c-dev libzip-dev
    libfreetype-dev libfontconfig-dev fonts-dejavu-core
    libsdl2-dev libepoxy-dev libgles-dev libegl-dev libgl1-mesa-dri
    libbox2d-dev libcurl4-openssl-dev libssl-dev
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
    libmpg123-dev libmp3lame-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils xdotool lua5.4 python3 openssl locales linux-perf
    clang libclang-rt-14-dev pulseaudio pulseaudio-utils x11-apps openbox wmctrl
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
