#!/usr/bin/env bash
# The Windows (x86_64-w64-mingw32) cross-build, run as root on Debian 12: installs Debian's
# MinGW-w64 toolchain, Wine and NSIS, fetches the pinned Debian sources of every library the
# product links and builds each one statically into one prefix, with pkg-config files (a
# library already built at its pinned version is skipped: one stamp per library), then builds
# the project for Windows and its installer.
#
# Usage: scripts/windows.sh [all|deps|NAME...|deps-check|plugin|check]
#   all (default): deps, then plugin
#   deps: every library in the table, then deps-check; NAME...: those libraries alone
#   deps-check: links one program against every library and runs it under Wine (check_prefix)
#   plugin: configures the project for Windows and builds the VST3, the Standalone,
#           murmuline.exe, the VST3 host test and the installer (build_plugin below)
#   check: installs what the Wine check needs and runs it (tests/hosts/windows/check.sh)
#          against the Linux build in build/ (scripts/demo.sh makes it)
# Environment:
#   MURMULINE_WINDOWS_DEPS  where sources, builds and the prefix go
#                           (default: build-windows/deps in the source tree)
#   MURMULINE_WINDOWS_BUILD the project's build tree for `plugin` and `check`
#                           (default: build-windows/project in the source tree)
#   JOBS                    parallel compile jobs (default 2)
# The project itself configures with cmake/windows-toolchain.cmake, which finds the prefix as
# $MURMULINE_WINDOWS_DEPS/prefix through MURMULINE_WINDOWS_PREFIX.
set -euo pipefail

project=$(cd "$(dirname "$0")/.." && pwd)
deps=${MURMULINE_WINDOWS_DEPS:-$project/build-windows/deps}
prefix=$deps/prefix
sources=$deps/src
builds=$deps/build
stamps=$deps/stamps
jobs=${JOBS:-2}
host=x86_64-w64-mingw32
toolchain_file=$project/cmake/windows-toolchain.cmake

# The libraries, in build order (each after those it needs). Versions are the Debian source
# versions served when this was written; `apt-get source` fetches exactly these.
# Columns: name, source package, suite, version, build kind.
# Four come from trixie, as the archive reached when this was written answered 404 for
# bookworm's files (fetch_source copes with a package served in part):
#   codec2   bookworm 1.0.5-1: no file at all; trixie 1.2.0-3: its main upstream tarball
#            alone (no Debian patches; the LPCNet and CML tarballs, which the library does
#            not need, are missing too). The API the project uses is unchanged.
#   spandsp  bookworm 0.0.6+dfsg-2: no Debian tarball; trixie 0.0.6+dfsg-2.2: complete, the
#            same upstream release.
#   bcg729   bookworm 1.1.1-2: no Debian tarball; trixie 1.1.1-3+deb13u1: both tarballs (no
#            .dsc), the same upstream release with Debian's patches, a security fix among them.
#   liblc3   bookworm 1.0.1-1: no file at all; trixie 1.1.3+dfsg-1: its upstream tarball alone.
# libebur128 is bookworm's upstream tarball alone (its Debian tarball was not served).
library_table="
libogg        libogg          bookworm  1.3.5-3               autotools
flac          flac            bookworm  1.4.2+ds-2            autotools
libvorbis     libvorbis       bookworm  1.3.7-1               autotools
opus          opus            bookworm  1.3.1-3               autotools
lame          lame            bookworm  3.100-6               autotools
mpg123        mpg123          bookworm  1.31.2-1+deb12u1      autotools
libsndfile    libsndfile      bookworm  1.2.0-1+deb12u1       autotools
libebur128    libebur128      bookworm  1.2.6-1               cmake
fftw3f        fftw3           bookworm  3.3.10-1              autotools
libgsm        libgsm          bookworm  1.0.22-1              make
opencore-amr  opencore-amr    bookworm  0.1.6-1               autotools
vo-amrwbenc   vo-amrwbenc     bookworm  0.1.3-2               autotools
codec2        codec2          trixie    1.2.0-3               cmake
speexdsp      speexdsp        bookworm  1.2.1-1               autotools
speex         speex           bookworm  1.2.1-2               autotools
tiff          tiff            bookworm  4.5.0-6+deb12u4       cmake
spandsp       spandsp         trixie    0.0.6+dfsg-2.2        autotools
bcg729        bcg729          trixie    1.1.1-3+deb13u1       cmake
liblc3        liblc3          trixie    1.1.3+dfsg-1          meson
libpng        libpng1.6       bookworm  1.6.39-2+deb12u5      autotools
libjpeg-turbo libjpeg-turbo   bookworm  1:2.1.5-2             cmake
ffmpeg        ffmpeg          bookworm  7:5.1.9-0+deb12u1     ffmpeg
"
# sbc (bookworm 2.0-1, trixie 2.1-1) is missing: none of its source files could be fetched
# here. mSBC comes from FFmpeg's SBC coder instead (source/network/windows/FfmpegSbc.c), which
# codes and decodes to the same bytes and samples as libsbc.

# Options per library, added to its build kind's usual ones. Static libraries only, no
# programs, documentation or tests: the product links the libraries alone.
declare -A options=(
    [libogg]=""
    [flac]="--disable-cpplibs --disable-programs --disable-examples --disable-doxygen-docs
            --disable-xmms-plugin --disable-oggtest --with-ogg=$prefix"
    [libvorbis]="--disable-oggtest --disable-docs --disable-examples"
    [opus]="--disable-doc --disable-extra-programs"
    # MP3 as Debian's libsndfile has it: LAME writes, mpg123 reads; the libraries alone.
    [lame]="--disable-frontend --disable-gtktest --disable-analyzer-hooks"
    [mpg123]="--disable-components --enable-libmpg123 --with-cpu=x86-64"
    # No ALSA or SQLite; FLAC, Ogg Vorbis, Opus in Ogg and MP3 are built above.
    # Its release has no generated files: its Makefile makes test sources with autogen.
    [libsndfile]="--disable-full-suite --disable-alsa --disable-sqlite --enable-mpeg
                  --enable-external-libs"
    [libebur128]="-DENABLE_INTERNAL_QUEUE_H=ON"
    # Single precision, with the SIMD kernels Debian's amd64 package has. FFTW's own aligned
    # allocator: MinGW has no memalign or posix_memalign.
    [fftw3f]="--enable-single --enable-sse --enable-avx --with-our-malloc --disable-fortran
              --disable-doc"
    [opencore-amr]="--disable-examples --disable-compile-c"
    [vo-amrwbenc]=""
    # The library alone: its programs need the LPCNet and CML sources Debian packs beside it.
    [codec2]="-DUNITTEST=OFF -DINSTALL_EXAMPLES=OFF -DLPCNET=OFF"
    [speexdsp]="--disable-examples"
    [speex]="--disable-binaries"
    # spandsp's configure wants libtiff (for fax, which the product never uses): the smallest one.
    [tiff]="-Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Djpeg=OFF
            -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dzlib=OFF
            -Dpixarlog=OFF -Dlibdeflate=OFF -Dcxx=OFF"
    # No --disable-tests or --disable-doc: its configure takes any value given as "yes".
    [spandsp]=""
    [bcg729]="-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DENABLE_TESTS=OFF"
    # Not its default link-time optimisation: GCC bytecode in place of objects, which only
    # this GCC can link.
    [liblc3]="-Dtools=false -Dpython=false -Db_lto=false"
    [libpng]="--disable-tests --disable-tools"
    # Its own GNUInstallDirs takes a relative libdir as relative to the working directory.
    [libjpeg-turbo]="-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
                     -DCMAKE_INSTALL_LIBDIR=$prefix/lib"
    # The SBC coder alone, with the libraries it stands on.
    [ffmpeg]="--disable-everything --disable-programs --disable-doc --disable-network
              --disable-autodetect --disable-debug --disable-avdevice --disable-avformat
              --disable-swscale --disable-swresample --disable-avfilter --disable-postproc
              --enable-encoder=sbc --enable-decoder=sbc"
)

# CMake projects that build programs along with the library: the targets to build and the
# install components to install, in place of everything.
declare -A cmake_targets=(
    [codec2]="codec2"
)
declare -A cmake_components=(
    # Not the default component: its Windows install step looks for the programs' DLLs.
    [codec2]="lib dev codec2_devel"
)

log() { printf '\033[1m== %s\033[0m\n' "$*" >&2; }
die() { printf 'windows.sh: %s\n' "$*" >&2; exit 1; }

# --- toolchain ---------------------------------------------------------------------------

# gettext: the iconv macro LAME's configure needs when its Debian patches make it regenerate.
install_tools() {
    add_bookworm_sources
    install_packages mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
        wine wine64 nsis dpkg-dev \
        autoconf automake libtool pkg-config make patch cmake ninja-build meson nasm xz-utils autogen \
        gettext
}

# Installs those of the named Debian packages that are missing.
install_packages() {
    local missing=() package status
    for package in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || missing+=("$package")
    done
    ((${#missing[@]} == 0)) && return
    log "installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# apt-get source needs deb-src lines; Debian's images carry deb lines only.
add_bookworm_sources() {
    if ! apt-get indextargets --format '$(CODENAME) $(TARGET_OF)' 2>/dev/null \
            | grep -qx 'bookworm deb-src'; then
        log "adding bookworm's deb-src to /etc/apt/sources.list.d/bookworm-src.sources"
        cat >/etc/apt/sources.list.d/bookworm-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
        apt-get update -qq
    fi
}

# Other suites' sources through an apt configuration of their own, holding deb-src lines
# only, so the system never sees that suite's binaries.
suite_apt_options() {
    local suite=$1 dir=$deps/apt/$1
    if [[ "$suite" == bookworm ]]; then
        return
    fi
    if [[ ! -s "$dir/sources.list" ]]; then
        mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/parts"
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
            >"$dir/sources.list"
    fi
    printf '%s\n' -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/parts" \
        -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
}

# --- sources -----------------------------------------------------------------------------

# fetch_source NAME PACKAGE SUITE VERSION: unpacks the source into $sources/NAME-VERSION
# (without the epoch) and prints that directory. Debian's patches are applied. Where the
# archive serves only part of a source package (here: codec2, libebur128, bcg729 and liblc3
# miss their .dsc, Debian tarball or extra upstream tarballs) the main upstream tarball is
# unpacked alone, with Debian's patches if its tarball came.
fetch_source() {
    local name=$1 package=$2 suite=$3 version=$4
    local plain=${version#*:} upstream
    upstream=${plain%-*}
    local dir=$sources/$name-$plain downloads=$sources/downloads/$suite
    if [[ -e "$dir/.unpacked" ]]; then
        echo "$dir"
        return
    fi
    mkdir -p "$downloads"
    local apt_options=()
    mapfile -t apt_options < <(suite_apt_options "$suite")
    if ((${#apt_options[@]})) && [[ ! -e "$deps/apt/$suite/lists/.updated" ]]; then
        apt-get "${apt_options[@]}" update -qq >&2
        touch "$deps/apt/$suite/lists/.updated"
    fi
    local dsc=$downloads/${package}_${plain}.dsc
    if [[ ! -e "$dsc.complete" ]]; then
        log "fetching $package $version ($suite)"
        # As root in a folder _apt cannot write, apt warns that it downloads unsandboxed: dropped.
        if (cd "$downloads" && apt-get "${apt_options[@]}" source -qq --download-only "$package=$version" >&2 \
                2> >(grep -v '^W: Download is performed unsandboxed' >&2)); then
            touch "$dsc.complete"
        else
            log "$package $version: the archive did not serve every file; using what came"
        fi
    fi
    rm -rf "$dir"
    if [[ -e "$dsc.complete" ]]; then
        dpkg-source --no-check -x "$dsc" "$dir" >&2
    else
        local orig="" candidate
        for candidate in "$downloads/${package}_${upstream}.orig.tar."*; do
            [[ -e "$candidate" && "$candidate" != *.asc ]] && orig=$candidate && break
        done
        [[ -n "$orig" ]] || die "$package $version: no upstream tarball could be fetched"
        mkdir -p "$dir"
        tar -xf "$orig" -C "$dir" --strip-components=1
        local debian
        for debian in "$downloads/${package}_${plain}.debian.tar."* "$downloads/${package}_${upstream}-"*.debian.tar.*; do
            [[ -e "$debian" ]] || continue
            tar -xf "$debian" -C "$dir"
            break
        done
        if [[ -f "$dir/debian/patches/series" ]]; then
            local patch rest
            while read -r patch rest; do
                [[ -z "$patch" || "$patch" == \#* ]] && continue
                patch -d "$dir" -p1 -s <"$dir/debian/patches/$patch" >&2
            done <"$dir/debian/patches/series"
        fi
    fi
    touch "$dir/.unpacked"
    echo "$dir"
}

# --- build kinds -------------------------------------------------------------------------

# The cross environment every build kind shares; pkg-config sees only Windows libraries.
cross_environment() {
    export CC=$host-gcc-posix CXX=$host-g++-posix
    export AR=$host-ar RANLIB=$host-ranlib STRIP=$host-strip NM=$host-nm
    export WINDRES=$host-windres RC=$host-windres DLLTOOL=$host-dlltool OBJDUMP=$host-objdump
    export CFLAGS="-O2" CXXFLAGS="-O2"
    export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
    export PKG_CONFIG=pkg-config
    export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig
    export PKG_CONFIG_PATH=
    export MURMULINE_WINDOWS_PREFIX=$prefix
}

# autotools SOURCE BUILD OPTIONS...: out of the source tree. configure is made anew, as
# Debian's dh_autoreconf does, when the release has none (libsndfile) or Debian's patches
# change its inputs (spandsp's Makefiles would otherwise ask for the automake 1.13 it was
# made with).
build_autotools() {
    local source=$1 build=$2
    shift 2
    if [[ ! -x "$source/configure" ]] ||
        grep -qsE '^\+\+\+ .*(configure\.(ac|in)|Makefile\.am|\.m4)' "$source"/debian/patches/*; then
        if [[ ! -e "$source/.autoreconf-done" ]]; then
            (cd "$source" && autoreconf -fi) >&2
            touch "$source/.autoreconf-done"
        fi
    fi
    mkdir -p "$build"
    (cd "$build" &&
        "$source/configure" --host=$host --prefix="$prefix" --enable-static --disable-shared "$@" &&
        make -j"$jobs" &&
        make install)
}

# FFmpeg's own configure, which takes the cross tools by prefix and no flags from the
# environment. Its libraries alone are installed: the project compiles against its source
# tree's headers, which its public ones in the prefix would hide.
build_ffmpeg() {
    local source=$1 build=$2
    shift 2
    mkdir -p "$build"
    (
        cd "$build"
        unset CC CXX AR RANLIB STRIP NM WINDRES RC DLLTOOL OBJDUMP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
        "$source/configure" --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --cross-prefix=$host- \
            --cc=$host-gcc-posix --enable-cross-compile --pkg-config=pkg-config \
            --enable-static --disable-shared "$@"
        make -j"$jobs"
        make install-libs
    )
}

# The compilers and flags come from the toolchain file; the variables cross_environment
# exports would also reach the native sub-builds some projects make (codec2's codebook
# generator), which must stay Linux programs.
build_cmake() {
    local source=$1 build=$2
    shift 2
    local targets=() components=() component
    read -r -a targets <<<"${cmake_targets[$current]:-}"
    read -r -a components <<<"${cmake_components[$current]:-}"
    mkdir -p "$build"
    (
        cd "$build"
        unset CC CXX AR RANLIB STRIP NM WINDRES RC DLLTOOL OBJDUMP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
        cmake -S "$source" -B "$build" -G Ninja -Wno-dev \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
            -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
        cmake --build "$build" -j "$jobs" "${targets[@]/#/--target=}"
        if ((${#components[@]})); then
            for component in "${components[@]}"; do
                cmake --install "$build" --component "$component"
            done
        else
            cmake --install "$build"
        fi
    )
}

build_meson() {
    local source=$1 build=$2
    shift 2
    local cross=$deps/meson-cross.ini
    cat >"$cross" <<EOF
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkg-config = 'pkg-config'
exe_wrapper = 'wine64'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
    rm -rf "$build"
    meson setup "$build" "$source" --cross-file "$cross" --prefix "$prefix" --libdir lib \
        --buildtype release --default-library static "$@"
    meson compile -C "$build" -j "$jobs"
    meson install -C "$build"
}

# make: libraries that have a plain Makefile of their own; one function each below.
build_make() {
    local name=$1
    shift
    "make_$name" "$@"
}

# libgsm: its Makefile with Debian's flags (as debian/rules), the static library alone. No
# pkg-config file, as on Debian: the project finds gsm/gsm.h and libgsm.a by name.
make_libgsm() {
    local source=$1 build=$2
    rm -rf "$build"
    cp -a "$source" "$build"
    make -C "$build" -j"$jobs" CC="$CC" AR="$AR" RANLIB="$RANLIB" \
        CCFLAGS="-c $CFLAGS -Wall -D_REENTRANT -DNeedFunctionPrototypes=1" lib/libgsm.a
    install -D -m644 "$build/lib/libgsm.a" "$prefix/lib/libgsm.a"
    install -D -m644 "$build/inc/gsm.h" "$prefix/include/gsm/gsm.h"
}

# --- what some libraries need before building or after installing ---------------------------

# spandsp's telephony.h takes MinGW (which defines _M_X64) for MSVC building or using a DLL:
# every function dllimport, in the library's own objects too. A static library wants the
# plain declarations GCC gets elsewhere.
before_spandsp() {
    local source=$1
    sed -i -e 's/^#if defined(_M_IX86)  ||  defined(_M_X64)$/#if (defined(_M_IX86)  ||  defined(_M_X64))  \&\&  !defined(__MINGW32__)/' \
        "$source/src/spandsp/telephony.h"
    grep -q '!defined(__MINGW32__)' "$source/src/spandsp/telephony.h" || die "spandsp: telephony.h not patched"
}

# liblc3 declares its functions dllexport on Windows: every binary linking the static
# library would export them.
before_liblc3() {
    local source=$1
    sed -i -e 's/^#define LC3_EXPORT __declspec(dllexport)$/#define LC3_EXPORT/' "$source/include/lc3_private.h"
    grep -q '^#define LC3_EXPORT$' "$source/include/lc3_private.h" || die "liblc3: lc3_private.h not patched"
}

# bcg729's headers declare dllimport unless BCG729_STATIC, which its pkg-config file leaves out.
after_bcg729() {
    sed -i -e 's/^Cflags: .*/& -DBCG729_STATIC/' "$prefix/lib/pkgconfig/libbcg729.pc"
}

# Without FLAC__NO_DLL FLAC's headers declare every function dllimport (libsndfile's and
# JUCE's calls would look for a FLAC DLL); its pkg-config file does not say so for a static build.
# FLAC and Opus are built with the stack protector and _FORTIFY_SOURCE, as on Debian: MinGW's
# C library has neither's functions, GCC's libssp has them.
after_flac() {
    sed -i -e 's/^Cflags: .*/& -DFLAC__NO_DLL/' -e 's/^Libs.private: .*/& -lssp/' "$prefix/lib/pkgconfig/flac.pc"
}

after_opus() {
    sed -i -e 's/^Libs.private: .*/& -lssp/' "$prefix/lib/pkgconfig/opus.pc"
}

# rename_symbols ARCHIVE PATTERN PREFIX: gives the archive's own global symbols matching
# PATTERN (an extended regular expression) the prefix, in its definitions and calls alike.
# For names two static libraries both define, which their shared objects on Linux keep apart.
rename_symbols() {
    local archive=$1 pattern=$2 new_prefix=$3 map
    map=$(mktemp)
    "$host-nm" -g --defined-only "$archive" 2>/dev/null |
        awk -v pattern="$pattern" -v new_prefix="$new_prefix" \
            'NF == 3 && $3 ~ pattern { print $3, new_prefix $3 }' | sort -u >"$map"
    [[ -s "$map" ]] || die "$archive: no symbol matches $pattern"
    "$host-objcopy" --redefine-syms="$map" "$archive"
    rm -f "$map"
}

# libsndfile carries its own copy of libgsm (for GSM 6.10 in WAV and AIFF), with libgsm's
# names: the project links both.
after_libsndfile() {
    rename_symbols "$prefix/lib/libsndfile.a" '^(gsm_|Gsm_)' sndfile_
}

# codec2 and speex both name a function lpc_to_lsp and one lsp_to_lpc.
after_codec2() {
    rename_symbols "$prefix/lib/libcodec2.a" '^(lpc_to_lsp|lsp_to_lpc)$' codec2_
}

# The project compiles FFmpeg's SBC files itself, against its source and configured tree:
# a pkg-config file of our own names both, with the libraries they link.
after_ffmpeg() {
    local source=$1 build=$2
    cat >"$prefix/lib/pkgconfig/murmuline-ffmpeg-sbc.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
sourcedir=$source
builddir=$build

Name: murmuline-ffmpeg-sbc
Description: FFmpeg's SBC coder as the Windows build of Murmuline Effects compiles it in
Version: 5.1.9
Libs: -L\${libdir} -lavcodec -lavutil -lbcrypt -lole32 -luser32
EOF
}

after_libjpeg-turbo() {
    local source=$1
    # JUCE (Debian's, with its own copy removed) includes jpegint.h, which is not installed.
    install -m644 "$source/jpegint.h" "$prefix/include/jpegint.h"
    # Windows' jconfig.h declares boolean only when rpcndr.h has not: JUCE includes the
    # header inside its own namespace after windows.h, so the type must always be declared.
    sed -i -e '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#ifndef __RPCNDR_H__/d;/^#endif/d}' \
        "$prefix/include/jconfig.h"
    grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h" ||
        die "jconfig.h: no unconditional boolean typedef"
}

# --- check -------------------------------------------------------------------------------

# Links one Windows program against every library through pkg-config --static, as the
# project will, and runs it under Wine: each library's headers, pkg-config file and archive
# work together, and nothing asks for a DLL of its own.
check_prefix() {
    local dir=$deps/check
    mkdir -p "$dir"
    cat >"$dir/check.c" <<'EOF'
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <FLAC/format.h>
#include <FLAC/stream_decoder.h>
#include <opus.h>
#include <sndfile.h>
#include <mpg123.h>
#include <lame/lame.h>
#include <ebur128.h>
#include <fftw3.h>
#include <gsm/gsm.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>
#include <codec2/codec2.h>
#include <speex/speex.h>
#include <speex/speex_preprocess.h>
#include <spandsp/telephony.h>
#include <spandsp/bitstream.h>
#include <spandsp/g722.h>
#include <spandsp/lpc10.h>
#include <bcg729/encoder.h>
#include <lc3.h>
#include <png.h>
#include <jpeglib.h>
#include <zlib.h>

#define CHECK(what, ok) \
    do { int good = (ok); printf("%-12s %s\n", what, good ? "ok" : "FAILED"); failures += !good; } while (0)

int main(void)
{
    int error = 0, failures = 0;
    ogg_sync_state sync;
    CHECK("ogg", ogg_sync_init(&sync) == 0);
    vorbis_info info;
    vorbis_info_init(&info);
    CHECK("vorbis", vorbis_encode_init_vbr(&info, 1, 44100, 0.4f) == 0);
    CHECK("flac", FLAC__stream_decoder_new() != NULL);
    CHECK("opus", opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error) != NULL && error == OPUS_OK);
    CHECK("sndfile", sf_version_string() != NULL);
    SF_FORMAT_INFO mp3 = { SF_FORMAT_MPEG, NULL, NULL };
    CHECK("sndfile mp3", sf_command(NULL, SFC_GET_FORMAT_INFO, &mp3, sizeof mp3) == 0);
    CHECK("mpg123", mpg123_new(NULL, &error) != NULL);
    CHECK("lame", lame_init() != NULL);
    CHECK("ebur128", ebur128_init(1, 48000, EBUR128_MODE_I) != NULL);
    float* in = fftwf_alloc_real(64);
    fftwf_complex* out = fftwf_alloc_complex(33);
    CHECK("fftw3f", fftwf_plan_dft_r2c_1d(64, in, out, FFTW_ESTIMATE) != NULL);
    CHECK("gsm", gsm_create() != NULL);
    CHECK("amrnb", Encoder_Interface_init(0) != NULL);
    CHECK("amrwb", D_IF_init() != NULL);
    CHECK("amrwbenc", E_IF_init() != NULL);
    CHECK("codec2", codec2_create(CODEC2_MODE_1200) != NULL);
    CHECK("speex", speex_encoder_init(&speex_wb_mode) != NULL);
    CHECK("speexdsp", speex_preprocess_state_init(320, 16000) != NULL);
    CHECK("spandsp", g722_encode_init(NULL, 64000, 0) != NULL && lpc10_encode_init(NULL, 0) != NULL);
    CHECK("bcg729", initBcg729EncoderChannel(0) != NULL);
    CHECK("lc3", lc3_setup_encoder(10000, 16000, 0, malloc(lc3_encoder_size(10000, 16000))) != NULL);
    CHECK("png", png_access_version_number() > 0);
    struct jpeg_error_mgr jerr;
    CHECK("jpeg", jpeg_std_error(&jerr) != NULL);
    CHECK("zlib", zlibVersion() != NULL);
    printf("%d failed\n", failures);
    return failures != 0;
}
EOF
    local modules=(ogg vorbis vorbisenc vorbisfile flac opus libmpg123 lame sndfile libebur128 fftw3f opencore-amrnb
                   opencore-amrwb vo-amrwbenc codec2 speex speexdsp spandsp libbcg729 lc3 libpng libjpeg zlib)
    local flags=()
    read -r -d '' -a flags < <(pkg-config --static --cflags --libs "${modules[@]}") || true
    # libgsm has no pkg-config file.
    "$host-gcc-posix" -O2 -static -o "$dir/check.exe" "$dir/check.c" "${flags[@]}" -lgsm
    log "running the check under Wine"
    WINEDEBUG=-all WINEPREFIX=$deps/wine wine "$dir/check.exe"
}

# --- the project ---------------------------------------------------------------------------

# Configures the project for Windows in build-windows/project and builds the VST3, the
# Standalone, murmuline.exe and the programs the Wine check runs (the VST3 host test, built
# against GoogleTest from Debian's source package, and a smallest VST3 host), then the
# installer. JUCE is Debian's: its CMake package, its module sources and its Linux juceaide,
# which runs during the build.
build_plugin() {
    install_packages juce-modules-source juce-tools googletest
    local build=${MURMULINE_WINDOWS_BUILD:-$project/build-windows/project}
    (
        unset CC CXX AR RANLIB STRIP NM WINDRES RC DLLTOOL OBJDUMP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
        # Every configure asks pkg-config again (CMake would keep its first answers): a library
        # that now links another, as libsndfile came to link LAME, links it here too.
        cmake -S "$project" -B "$build" -G Ninja -U '__pkg_config_checked_*' \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DMURMULINE_WINDOWS_PREFIX="$prefix" \
            -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
            -DMURMULINE_BUILD_TESTS=ON -DMURMULINE_BUILD_BENCHMARKS=OFF
        cmake --build "$build" -j "$jobs" --target Murmuline_VST3 Murmuline_Standalone murmuline \
            murmuline_vst3_host_tests murmuline_vst3_codec_run
    )
    log "built in $build/Murmuline_artefacts"
    build_installer "$build"
}

# The Wine check needs a private X server and window manager for the editor tests, and the
# Linux build to compare with.
check_under_wine() {
    install_packages xvfb openbox xdotool x11-utils python3
    local build=${MURMULINE_WINDOWS_BUILD:-$project/build-windows/project}
    "$project/tests/hosts/windows/check.sh" "$project/build" "$build"
}

# The installer (packaging/windows/murmuline.nsi, Debian's NSIS): the VST3 bundle into
# C:\Program Files\Common Files\VST3, murmuline.exe into its own folder on the system PATH.
build_installer() {
    local build=$1 version bundle
    version=$(sed -n 's/^project(MurmulineEffects VERSION \([0-9.]*\).*/\1/p' "$project/CMakeLists.txt")
    bundle=$(find "$build/Murmuline_artefacts" -type d -name '*.vst3' | head -n1)
    [[ -n "$bundle" ]] || die "no VST3 bundle in $build/Murmuline_artefacts"
    local installer=$build/MurmulineEffects-$version-setup.exe
    makensis -V2 -DVERSION="$version" -DVST3_BUNDLE="$bundle" -DTOOL="$build/cli/murmuline.exe" \
        -DOUTFILE="$installer" "$project/packaging/windows/murmuline.nsi"
    log "installer: $installer"
}

# --- driver ------------------------------------------------------------------------------

build_library() {
    local name=$1 package=$2 suite=$3 version=$4 kind=$5
    # A library is built again when its version or its options change.
    local stamp=$stamps/$name recipe
    recipe=$(echo "$version" ${options[$name]:-})
    if [[ -f "$stamp" && "$(head -n1 "$stamp")" == "$recipe" ]]; then
        log "$name $version: already built"
        return
    fi
    local source start=$SECONDS
    source=$(fetch_source "$name" "$package" "$suite" "$version")
    local build=$builds/$name
    current=$name
    rm -rf "$build"
    log "building $name $version ($kind)"
    # Options may span lines: read them all (read stops at the first newline otherwise).
    local extra=()
    read -r -d '' -a extra <<<"${options[$name]:-}" || true
    if declare -F "before_$name" >/dev/null; then
        "before_$name" "$source"
    fi
    if [[ "$kind" == make ]]; then
        build_make "$name" "$source" "$build" "${extra[@]}"
    else
        "build_$kind" "$source" "$build" "${extra[@]}"
    fi
    if declare -F "after_$name" >/dev/null; then
        "after_$name" "$source" "$build"
    fi
    mkdir -p "$stamps"
    printf '%s\nbuilt in %d s\n' "$recipe" $((SECONDS - start)) >"$stamp"
    log "$name $version: built in $((SECONDS - start)) s"
}

# Every library of the table, or those named, each unless built already at its version.
build_libraries() {
    install_tools
    cross_environment
    mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$sources" "$builds" "$stamps"
    local name package suite version kind
    while read -r name package suite version kind; do
        [[ -z "$name" ]] && continue
        if (($#)) && [[ " $* " != *" $name "* ]]; then
            continue
        fi
        build_library "$name" "$package" "$suite" "$version" "$kind"
    done <<<"$library_table"
    if (($# == 0)); then
        check_prefix
    fi
    log "libraries in $prefix"
}

main() {
    [[ $(id -u) -eq 0 ]] || die "run as root: it installs Debian packages"
    local wanted=("$@")
    case "${wanted[*]}" in
        ""|all)     build_libraries; build_plugin ;;
        deps)       build_libraries ;;
        deps-check) install_tools; cross_environment; check_prefix ;;
        plugin)     install_tools; cross_environment; build_plugin ;;
        check)      install_tools; check_under_wine ;;
        *)          build_libraries "${wanted[@]}" ;;
    esac
}

main "$@"
