#!/usr/bin/env bash
# The Windows build (scripts/windows.sh) proven under Wine, against the Linux build:
#   - the VST3 module imports only Windows' own DLLs and exports only the three VST3 entries;
#   - the project's VST3 host test, built for Windows, passes against the Windows module, its
#     editor tests included (on a private X server, as on Linux);
#   - the module runs every codec choice through a smallest host of its own;
#   - murmuline.exe renders what the Linux murmuline renders, and a batch of damaged files
#     ends as it does on Linux (compare_with_linux.py says how close, case by case).
# Not part of the regular suite: it needs both builds and Wine, and takes about ten minutes.
# Usage: tests/hosts/windows/check.sh [LINUX_BUILD [WINDOWS_BUILD]]
#   defaults: build and build-windows/project; scripts/windows.sh check installs what it
#   needs and runs it. MURMULINE_KEEP=1 keeps the renders and Wine's prefix for a look.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
linux=${1:-$root/build}
windows=${2:-$root/build-windows/project}
module_dir="$windows/Murmuline_artefacts/Release/VST3/Murmuline Effects.vst3"
module="$module_dir/Contents/x86_64-win/Murmuline Effects.vst3"
host_test=$windows/tests/hosts/murmuline_vst3_host_tests_artefacts/Release/murmuline_vst3_host_tests.exe
codec_run=$windows/tools/murmuline_vst3_codec_run.exe
tool=$windows/cli/murmuline.exe

for program in wine winepath x86_64-w64-mingw32-objdump python3 Xvfb openbox xdotool; do
    command -v "$program" >/dev/null || { echo "missing $program: run scripts/windows.sh check" >&2; exit 2; }
done
for file in "$module" "$host_test" "$codec_run" "$tool"; do
    [[ -f $file ]] || { echo "no $file: build with scripts/windows.sh first" >&2; exit 2; }
done
[[ -x $linux/cli/murmuline ]] || { echo "no $linux/cli/murmuline: build Linux first (scripts/demo.sh)" >&2; exit 2; }

# Wine draws through an X server, and its desktop process only finds one if the first Wine
# program of the prefix started with it: the whole check runs on one private display, with
# Wine's server kept alive from the prefix's start to the end.
if [[ -z ${MURMULINE_WINDOWS_CHECK_DISPLAY:-} ]]; then
    MURMULINE_WINDOWS_CHECK_DISPLAY=1 MURMULINE_DISPLAY_TIMEOUT=3600 \
        exec "$root/tests/support/with_display.sh" "$0" "$linux" "$windows"
fi

work=$(mktemp -d)
[[ -n ${MURMULINE_KEEP:-} ]] && echo "keeping $work"
trap 'wineserver -k 2>/dev/null; [[ -n ${MURMULINE_KEEP:-} ]] || rm -rf "$work"' EXIT
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >"$work/wineboot.log" 2>&1
wineserver -p

failures=0
result() {
    if [[ $1 == 0 ]]; then echo "PASS $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi
}

# A system DLL is one Windows itself provides: Wine's prefix holds a copy of each.
system32=$WINEPREFIX/drive_c/windows/system32
imports=$(x86_64-w64-mingw32-objdump -p "$module" | sed -n 's/^\tDLL Name: //p')
foreign=$(for dll in $imports; do [[ -e $system32/${dll,,} ]] || echo "$dll"; done)
result "$([[ -z $foreign ]]; echo $?)" "the module imports only Windows' DLLs: $(echo $imports)${foreign:+ (not system DLLs: $foreign)}"
exports=$(x86_64-w64-mingw32-objdump -p "$module" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' | sort | xargs)
result "$([[ $exports == "ExitDll GetPluginFactory InitDll" ]]; echo $?)" "the module exports $exports"

# The host test finds the plug-in by its Windows name; JUCE 7's VST3 hosting on Windows opens
# the module inside the bundle, not the bundle.
MURMULINE_VST3_BUNDLE=$(winepath -w "$module" 2>/dev/null) wine "$host_test" >"$work/host-test.log" 2>&1
status=$?
grep -E '^\[  (PASSED|FAILED) ' "$work/host-test.log"
result "$status" "the VST3 host test under Wine ($(grep -c '^\[       OK \]' "$work/host-test.log") tests passed)"
[[ $status == 0 ]] || grep -B2 -A12 'Failure' "$work/host-test.log" | head -80

wine "$codec_run" "$module" >"$work/codec-run.log" 2>&1
status=$?
cat "$work/codec-run.log"
result "$status" "every codec choice through the module"

python3 "$here/compare_with_linux.py" "$linux/cli/murmuline" "$tool" "$work/renders"
result $? "murmuline.exe against Linux"

echo "$failures failed"
((failures == 0))
