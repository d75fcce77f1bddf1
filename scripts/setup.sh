#!/usr/bin/env bash
# Installs the Debian packages the project needs, skipping those already present.
# Usage: scripts/setup.sh [build|test|all]   (default: build)
set -euo pipefail

build_packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libflac-dev libogg-dev libvorbis-dev libpng-dev libjpeg-dev zlib1g-dev
    libbenchmark-dev libzita-convolver-dev
    libfftw3-dev
    lv2-dev
    libsndfile1-dev libebur128-dev
    libspandsp-dev libgsm1-dev libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev libopus-dev libsbc-dev libcodec2-dev libbcg729-dev libspeex-dev liblc3-dev
    libspeexdsp-dev libwebrtc-audio-processing-dev libsoxr-dev libsamplerate0-dev
    fonts-dejavu-core
    file
)
test_packages=(
    libgtest-dev
    xvfb openbox xdotool imagemagick x11-utils
    clang-14 libclang-rt-14-dev
    jackd2 jalv lilv-utils liblilv-dev sordi libjack-jackd2-dev
    desktop-file-utils groff-base
    zzuf sox parallel
)

case "${1:-build}" in
    build) wanted=("${build_packages[@]}") ;;
    test|all) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: $0 [build|test|all]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if (( ${#missing[@]} == 0 )); then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "Missing packages and neither root nor sudo: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
