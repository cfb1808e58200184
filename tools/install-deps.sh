#!/usr/bin/env bash
# Installs what building and testing Tindrel 2 needs on Debian 12 (skips what is there).
set -euo pipefail

packages=(
    g++ cmake ninja-build ccache pkg-config git patch
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libcurl4-openssl-dev libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libxtst-dev
    libasound2-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth
    locales     # localedef's definitions, for the tests under hosts' locales
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
