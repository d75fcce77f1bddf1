# Sourced by the build scripts, from the repository root: one way to configure a build tree.
# configure_build DIR [CMAKE-ARGUMENTS...] configures DIR with Ninja in Release, with ccache in
# front of the compilers when it is installed (its hashes then ignore where the tree lies).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

configure_build() {
    local dir=$1; shift
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@"
}
