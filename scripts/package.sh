#!/usr/bin/env bash
# Sets up, builds the plug-ins, the Standalone and the renderer in Release, and makes the
# Debian package build/murmuline-effects_<version>_amd64.deb.
#   scripts/package.sh    then: sudo apt install ./build/murmuline-effects_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build

# A tree of its own: built with Debian's hardening flags, without tests or benchmarks.
build_dir=${PACKAGE_BUILD_DIR:-build-package}
out_dir=build
source scripts/cmake-configure.sh

# CMake reads no CPPFLAGS, so the preprocessor's part (fortified functions) joins the compiler's.
# JUCE stamps its compile date on purpose: no -Wdate-time, and the stamp is the last commit's,
# so that the same sources give the same binaries.
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cppflags=${cppflags//-Wdate-time/}
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
ldflags=$(dpkg-buildflags --get LDFLAGS)
configure_build "$build_dir" -DMURMULINE_BUILD_TESTS=OFF -DMURMULINE_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags"
cmake --build "$build_dir" --parallel "$(nproc)"

# CPack works in a folder of its own; only the package itself goes to build/.
rm -rf "$build_dir/deb"
cpack --config "$build_dir/CPackConfig.cmake" -B "$PWD/$build_dir/deb"
built=("$build_dir"/deb/murmuline-effects_*_amd64.deb)
mkdir -p "$out_dir"
mv "${built[0]}" "$out_dir/"
package="$out_dir/$(basename "${built[0]}")"
echo
echo "Built $package"
echo "  Install: sudo apt install ./$package"
echo "  Remove:  sudo apt remove murmuline-effects"
