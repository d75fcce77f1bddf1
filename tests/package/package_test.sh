#!/usr/bin/env bash
# Makes the Debian package from an already built tree and checks what it holds: the paths
# and modes, the control fields and Depends, the desktop entry, the manual page against
# the renderer's --help, the documentation, and that the packaged renderer runs.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail

build_dir=$1
version=$2
work="$build_dir/package-test"
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/cpack" > "$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; exit 1; }
deb="$work/cpack/murmuline-effects_${version}_amd64.deb"
[[ -f $deb ]] || { echo "FAIL: no $deb" >&2; ls "$work/cpack" >&2; exit 1; }

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == murmuline-effects ]] || fail "Package is $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version is $(field Version), not $version"
[[ $(field Architecture) == amd64 ]] || fail "Architecture is $(field Architecture)"
[[ $(field Section) == sound ]] || fail "Section is $(field Section)"
depends=$(field Depends)
echo "Depends: $depends"
[[ $depends != *-dev* ]] || fail "Depends names a development package: $depends"
for needed in libc6 libstdc++6 libx11-6 fontconfig-config; do
    [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] || fail "Depends lacks $needed"
done

# Paths, owners and modes.
dpkg-deb --contents "$deb" > "$work/contents"
root="$work/root"
dpkg-deb --extract "$deb" "$root"
vst3_module="usr/lib/vst3/Murmuline Effects.vst3/Contents/x86_64-linux/Murmuline Effects.so"
lv2_bundle="usr/lib/lv2/Murmuline Effects.lv2"
lv2_module="$lv2_bundle/libMurmuline Effects.so"
expected=(
    "$vst3_module"
    "$lv2_module"
    "$lv2_bundle/manifest.ttl"
    usr/bin/murmuline-effects
    usr/bin/murmuline
    usr/share/applications/murmuline-effects.desktop
    usr/share/icons/hicolor/scalable/apps/murmuline-effects.svg
    usr/share/icons/hicolor/48x48/apps/murmuline-effects.png
    usr/share/icons/hicolor/256x256/apps/murmuline-effects.png
    usr/share/man/man1/murmuline.1.gz
    usr/share/man/man1/murmuline-effects.1.gz
    usr/share/doc/murmuline-effects/README.md.gz
    usr/share/doc/murmuline-effects/copyright
    usr/share/doc/murmuline-effects/changelog.gz
)
for path in "${expected[@]}"; do
    [[ -f "$root/$path" ]] || fail "missing /$path"
done
outside=$(awk '{ $1 = $2 = $3 = $4 = $5 = ""; print }' "$work/contents" | sed 's/^ *//' \
          | grep -v -E '^\./(usr/?)?$|^\./usr/(bin|lib/vst3|lib/lv2|share/(applications|icons|man|doc))(/|$)|^\./usr/lib/$|^\./usr/share/$' || true)
[[ -z $outside ]] || fail "unexpected paths: $outside"
awk '$2 != "root/root"' "$work/contents" | grep -q . && fail "files not owned by root"
for program in usr/bin/murmuline usr/bin/murmuline-effects; do
    [[ $(stat -c %a "$root/$program") == 755 ]] || fail "/$program is not mode 755"
done
for module in "$root/$vst3_module" "$root/$lv2_module"; do
    [[ $(stat -c %a "$module") == 644 ]] || fail "$module is not mode 644"
done
while read -r file; do
    file -b "$file" | grep -q "not stripped" && fail "not stripped: $file"
done < <(find "$root/usr/bin" "$root/usr/lib" -type f \( -name '*.so' -o -perm -u+x \))

# dpkg knows a library under one of its paths only: /lib is a link to /usr/lib.
package_holding() {
    local path candidate
    path=$(ldconfig -p | awk -v name="$1" '$1 == name && /x86-64/ { print $NF; exit }')
    [[ -n $path ]] || return 0
    for candidate in "$path" "/usr$path" "$(realpath "$path")"; do
        dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 | grep . && return 0
    done
    return 0
}

# Every library a shipped binary links comes from a package that Depends names, and the
# copyright file names its licence.
while read -r library; do
    owner=$(package_holding "$library")
    [[ -n $owner ]] || { fail "no installed package holds $library"; continue; }
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* || ", $depends," == *"| $owner"* ]] \
        || fail "$library comes from $owner, which Depends lacks"
    grep -q -w -F -e "$owner" "$root/usr/share/doc/murmuline-effects/copyright" \
        || fail "$library comes from $owner, whose licence the copyright file does not name"
done < <(find "$root/usr/bin" "$root/usr/lib" -type f \( -name '*.so' -o -perm -u+x \) -print0 \
             | xargs -0 -n 1 readelf -d | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)

# The desktop entry.
desktop="$root/usr/share/applications/murmuline-effects.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[[ -x "$root/usr/bin/$exec_name" ]] || fail "the desktop entry runs $exec_name, which the package lacks"
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ]] || fail "no icon named $icon_name"

# The manual page names every option the renderer's help lists, and renders cleanly.
renderer="$root/usr/bin/murmuline"
manual="$work/murmuline.1"
zcat "$root/usr/share/man/man1/murmuline.1.gz" > "$manual"
man_text=$(sed 's/\\-/-/g' "$manual")
# Every command the renderer's own usage names, so that a new command is checked without a word here.
commands=$("$renderer" --help | sed -n 's/^  murmuline \([a-z]*\) .*/\1/p' | sort -u)
[[ -n $commands ]] || fail "no commands found in murmuline --help"
help_text=$("$renderer" --help; for command in $commands; do "$renderer" "$command" --help; done)
options=$(grep -o -E '(^|[ ,])--?[a-z][a-z-]*' <<< "$help_text" | sed 's/^[ ,]//' | sort -u)
[[ -n $options ]] || fail "no options found in murmuline --help"
for option in $options; do
    grep -q -F -e "$option" <<< "$man_text" || fail "the manual page lacks $option"
done
for command in $commands; do
    grep -q -E "^\.B murmuline $command" "$manual" || fail "the manual page lacks the $command command"
done
grep -q -F "Murmuline Effects $version" "$manual" || fail "the manual page does not carry version $version"
warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$manual" 2>&1)
[[ -z $warnings ]] || fail "groff warns about the manual page: $warnings"

# The packaged renderer runs and reports the package's version.
"$renderer" --version | grep -q -F "$version" || fail "murmuline --version does not report $version"
"$renderer" styles | grep -q "Phone Booth A" || fail "the packaged murmuline cannot list the styles"

# Documentation: DEP-5 copyright, a changelog whose latest entry is this version.
head -n 1 "$root/usr/share/doc/murmuline-effects/copyright" \
    | grep -q -F "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    || fail "the copyright file is not in the machine-readable format"
latest=$(zcat "$root/usr/share/doc/murmuline-effects/changelog.gz" | head -n 1)
[[ $latest == "murmuline-effects ($version) "* ]] || fail "the changelog's latest entry is not $version: $latest"

if (( failures )); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "Package $deb: every check passed"
