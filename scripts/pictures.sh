#!/usr/bin/env bash
# Draws the pictures the README shows, into docs/: the editor as the Standalone shows it
# (docs/editor.png), the styles' responses (docs/styles.png), the talker's phone through
# three codecs (docs/calls.png) and the voice moving with jitter (docs/jitter.png). The tests draw theirs into the build tree only; this is how
# the tracked ones change, on purpose.
# Usage: scripts/pictures.sh        (BUILD_DIR: the build to use, default build)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
scripts/setup.sh test
source scripts/cmake-configure.sh
configure_build "$build_dir"
cmake --build "$build_dir" --parallel "$(nproc)" --target Murmuline_Standalone murmuline

standalone=$(find "$build_dir/Murmuline_artefacts" -path '*Standalone/Murmuline Effects' -type f | head -n 1)
tests/support/with_display.sh tests/editor/standalone_screenshot.sh "$standalone" "$PWD/docs/editor.png"

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
"$build_dir/cli/murmuline" demo "$demo" --plot docs/styles.png --calls docs/calls.png --jitter docs/jitter.png --quiet
echo "Drawn: docs/editor.png, docs/styles.png, docs/calls.png, docs/jitter.png"
