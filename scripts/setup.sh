#!/usr/bin/env bash
# Installs the Debian packages the build and tests need (only those missing) and unpacks JUCE.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# fonts-wqy-microhei: the demo's titles in Chinese and Japanese script show as text, not boxes (the
# package recommends a fuller set of fonts).
packages=(
    cmake ninja-build g++ pkg-config ccache clang lld libclang-rt-14-dev fonts-dejavu-core fonts-wqy-microhei
    libasound2-dev libfreetype-dev libfontconfig-dev libx11-dev libxext-dev libxrender-dev
    libxrandr-dev libxinerama-dev libxcursor-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev
    libjack-jackd2-dev jackd2 libmsgpack-cxx-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb libgl1-mesa-dri x11-apps x11-utils imagemagick xdotool python3 gnuplot-nox
    dpkg-dev lintian
    pipewire wireplumber libpipewire-0.3-dev libspa-0.2-dev
    gstreamer1.0-pipewire gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    asRoot=(env DEBIAN_FRONTEND=noninteractive)
    [ "$(id -u)" -eq 0 ] || asRoot=(sudo env DEBIAN_FRONTEND=noninteractive)
    "${asRoot[@]}" apt-get update -q
    "${asRoot[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$top/scripts/fetch-juce.sh"
