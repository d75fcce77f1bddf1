#!/usr/bin/env bash
# Sets up, builds the plug-in in Release and shows where it is.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURMULINE_BUILD_TESTS=OFF
cmake --build "$build_dir" --parallel "$(nproc)"

artefacts="$build_dir/Murmuline_artefacts/Release"
echo
echo "Built Murmuline Effects:"
echo "  VST3:       $artefacts/VST3/Murmuline Effects.vst3"
echo "  LV2:        $artefacts/LV2/Murmuline Effects.lv2"
echo "  Standalone: $artefacts/Standalone/Murmuline Effects"
