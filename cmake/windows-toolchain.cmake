# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, for
# std::thread and std::mutex). Used by scripts/windows.sh for the CMake-built libraries and
# for the project itself:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake ...
# The libraries scripts/windows.sh builds live in MURMULINE_WINDOWS_PREFIX (environment or
# cache), by default build-windows/deps/prefix in the source tree.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MURMULINE_WINDOWS_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MURMULINE_WINDOWS_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MURMULINE_WINDOWS_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MURMULINE_WINDOWS_HOST}-windres)
# CMake cannot guess the binutils' prefix from a compiler named *-posix.
set(CMAKE_AR ${MURMULINE_WINDOWS_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MURMULINE_WINDOWS_HOST}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${MURMULINE_WINDOWS_HOST}-objcopy CACHE FILEPATH "")
set(CMAKE_STRIP ${MURMULINE_WINDOWS_HOST}-strip CACHE FILEPATH "")
set(CMAKE_NM ${MURMULINE_WINDOWS_HOST}-nm CACHE FILEPATH "")

if(NOT MURMULINE_WINDOWS_PREFIX)
    if(DEFINED ENV{MURMULINE_WINDOWS_PREFIX})
        set(MURMULINE_WINDOWS_PREFIX "$ENV{MURMULINE_WINDOWS_PREFIX}")
    else()
        get_filename_component(MURMULINE_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/prefix" ABSOLUTE)
    endif()
endif()
# try_compile projects read this file again: hand them the prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MURMULINE_WINDOWS_PREFIX)

# Libraries and headers come from our prefix and from Debian's MinGW packages (zlib), never
# from the Linux system; programs (juceaide, pkg-config) are the build machine's.
set(CMAKE_FIND_ROOT_PATH "${MURMULINE_WINDOWS_PREFIX}" /usr/${MURMULINE_WINDOWS_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# BOTH: JUCE's CMake package (Debian's, with its Linux juceaide) is found by JUCE_DIR.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads only the Windows libraries' files.
set(ENV{PKG_CONFIG_LIBDIR} "${MURMULINE_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${MURMULINE_WINDOWS_HOST}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Every library is static: pkg_check_modules must hand on what each one links in turn
# (libsndfile's FLAC, Ogg and Vorbis, spandsp's libtiff, ...).
set(PKG_CONFIG_ARGN --static)

# Everything static, the compiler's runtime (libgcc, libstdc++, winpthread) too: the plug-in
# and the tool need no DLL beside them. (The project's CMakeLists.txt has find_library take
# a library's .a over its import library: CMake's platform files set the suffixes after this.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs built for Windows (tests, the command-line tool) can be run through Wine.
find_program(MURMULINE_WINE NAMES wine64 wine)
if(MURMULINE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${MURMULINE_WINE}")
endif()
