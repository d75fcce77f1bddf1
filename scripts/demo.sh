#!/usr/bin/env bash
# Sets up, builds the plug-in in Release, renders the demo and shows where everything is.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build

source scripts/cmake-configure.sh

build_dir=${BUILD_DIR:-build}
configure_build "$build_dir" -DMURMULINE_BUILD_TESTS=OFF
cmake --build "$build_dir" --parallel "$(nproc)"

artefacts="$build_dir/Murmuline_artefacts/Release"
echo
echo "Built Murmuline Effects:"
echo "  VST3:       $artefacts/VST3/Murmuline Effects.vst3"
echo "  LV2:        $artefacts/LV2/Murmuline Effects.lv2"
echo "  Standalone: $artefacts/Standalone/Murmuline Effects"

# The speech sample through all twenty styles and every scene, a noisy room through a mobile call,
# and two pictures.
demo_dir="$build_dir/demo"
"$build_dir/cli/murmuline" demo "$demo_dir" --quiet > /dev/null
echo
echo "Demo renders (murmuline demo):"
echo "  Speech sample:  $demo_dir/speech.wav"
echo "  Twenty styles:  $demo_dir/NN-style-name.wav"
echo "  Every scene:    $demo_dir/scenes/NN-scene-name.wav"
echo "  A noisy room:   $demo_dir/noisy-room.wav, through AMR-NB in $demo_dir/network/"
echo "  Responses:      $demo_dir/styles.png"
echo "  Spectrograms:   $demo_dir/calls.png"
echo "  Command line:   $build_dir/cli/murmuline --help"
