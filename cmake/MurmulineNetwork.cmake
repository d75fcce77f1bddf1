# The network stage: real speech codecs from Debian's libraries, added to the one
# plug-in library so the processor, tools and tests all share them.

if(WIN32)
    # Windows (scripts/windows.sh): libcodec2 is a static library there, linked through the
    # arena like the others below. sbc's source could not be fetched: mSBC comes from FFmpeg's
    # SBC coder, compiled in against FFmpeg's source and configured tree, which the pkg-config
    # file scripts/windows.sh writes names (source/network/windows/FfmpegSbc.c).
    pkg_check_modules(MURMULINE_SPEECH_CODECS REQUIRED IMPORTED_TARGET spandsp opus lc3)
    pkg_check_modules(MURMULINE_ARENA_CODECS REQUIRED opencore-amrnb opencore-amrwb vo-amrwbenc libbcg729 speex codec2)
    pkg_check_modules(MURMULINE_FFMPEG_SBC REQUIRED IMPORTED_TARGET murmuline-ffmpeg-sbc)
    pkg_get_variable(MURMULINE_FFMPEG_SOURCE murmuline-ffmpeg-sbc sourcedir)
    pkg_get_variable(MURMULINE_FFMPEG_BUILD murmuline-ffmpeg-sbc builddir)
else()
    pkg_check_modules(MURMULINE_SPEECH_CODECS REQUIRED IMPORTED_TARGET spandsp opus sbc codec2 lc3)
    # Only their headers: the coders themselves are linked in below, allocator renamed.
    pkg_check_modules(MURMULINE_ARENA_CODECS REQUIRED opencore-amrnb opencore-amrwb vo-amrwbenc libbcg729 speex)
endif()

# libgsm ships no pkg-config file.
find_path(MURMULINE_GSM_INCLUDE_DIR gsm.h PATH_SUFFIXES gsm REQUIRED)

target_sources(Murmuline PRIVATE
    source/network/CodecTable.cpp
    source/network/NetworkStage.cpp
    source/network/NetworkStagePreRoll.cpp
    source/network/NetworkStageSwitch.cpp
    source/network/LossSchedule.cpp
    source/network/PacketLossModel.cpp
    source/network/jitter/PacketDelayModel.cpp
    source/network/jitter/ArrivalSchedule.cpp
    source/network/jitter/TimeScaler.cpp
    source/network/jitter/AdaptivePlayout.cpp
    source/network/ResamplingKernel.cpp
    source/network/G711Codec.cpp
    source/network/GsmCodec.cpp
    source/network/AmrNbCodec.cpp
    source/network/AmrWbCodec.cpp
    source/network/OpusCodec.cpp
    source/network/Codec2Codec.cpp
    source/network/G722Codec.cpp
    source/network/G726Codec.cpp
    source/network/G729Codec.cpp
    source/network/SpeexCodec.cpp
    source/network/Lc3Codec.cpp
    source/network/Lpc10Codec.cpp
    source/network/UncodedCodec.cpp
    source/network/VoiceProcessingTable.cpp
    source/network/VoiceProcessor.cpp
    source/network/SpeechLevelControl.cpp
    source/network/CoderArena.cpp)

if(NOT WIN32)
    target_sources(Murmuline PRIVATE source/network/MsbcCodec.cpp source/network/SharedLibraryAllocator.cpp)
else()
    target_sources(Murmuline PRIVATE source/network/windows/StaticLibraryAllocator.cpp
        source/network/windows/MsbcCodecFfmpeg.cpp source/network/windows/FfmpegSbc.c)
    # FFmpeg's files build with its own configuration, as system code, in C11.
    set_source_files_properties(source/network/windows/FfmpegSbc.c PROPERTIES COMPILE_OPTIONS
        "-std=c11;-isystem;${MURMULINE_FFMPEG_BUILD};-isystem;${MURMULINE_FFMPEG_SOURCE}")
    target_link_libraries(Murmuline PUBLIC PkgConfig::MURMULINE_FFMPEG_SBC)
endif()

# The resampler's dot product is vectorised under its `omp simd` reduction; no OpenMP runtime.
set_source_files_properties(source/network/ResamplingKernel.cpp PROPERTIES COMPILE_OPTIONS -fopenmp-simd)

target_include_directories(Murmuline SYSTEM PRIVATE "${MURMULINE_GSM_INCLUDE_DIR}" ${MURMULINE_ARENA_CODECS_INCLUDE_DIRS})
# Their other compile flags too: bcg729's static library on Windows wants BCG729_STATIC.
target_compile_options(Murmuline PRIVATE ${MURMULINE_ARENA_CODECS_CFLAGS_OTHER})

# Codecs restart a call from exactly the state a new coder has, on the audio thread, where
# making one would allocate: each library's states live in a CoderArena, whose bytes as made
# are copied back. Debian's static libraries are linked in with their malloc, calloc, free
# and stderr renamed to the arena's (cmake/RenameAllocator.cmake) and their symbols kept
# inside each binary, apart from any copy of the same library a host loads. libcodec2 has
# no static library: SharedLibraryAllocator points its own allocator calls at the arena's.
# murmuline_link_with_arena (NAME ARCHIVE [OBJECTS...]) links ARCHIVE's OBJECTS, or all of them.
function(murmuline_link_with_arena name archive_name)
    find_library(MURMULINE_${name}_STATIC NAMES ${archive_name} REQUIRED)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/coder-arena/${name}")
    set(archive "${dir}/libmurmuline_${name}.a")
    string(REPLACE ";" "," objects "${ARGN}")
    string(REPLACE ";" "," localize "${MURMULINE_ARENA_LOCALIZE_${name}}")
    file(MAKE_DIRECTORY "${dir}")
    add_custom_command(OUTPUT "${archive}"
        COMMAND ${CMAKE_COMMAND} "-DARCHIVE=${MURMULINE_${name}_STATIC}" "-DOUTPUT=${archive}" "-DOBJECTS=${objects}"
                "-DLOCALIZE=${localize}"
                "-DAR=${CMAKE_AR}" "-DOBJCOPY=${CMAKE_OBJCOPY}" -P "${PROJECT_SOURCE_DIR}/cmake/RenameAllocator.cmake"
        DEPENDS "${MURMULINE_${name}_STATIC}" "${PROJECT_SOURCE_DIR}/cmake/RenameAllocator.cmake"
        COMMENT "Renaming the allocator of ${archive_name}"
        VERBATIM)
    add_custom_target(MurmulineArena_${name} DEPENDS "${archive}")
    add_dependencies(Murmuline MurmulineArena_${name})
    target_link_libraries(Murmuline PUBLIC "${archive}")
    target_link_options(Murmuline INTERFACE LINKER:--exclude-libs,libmurmuline_${name}.a)
endfunction()

murmuline_link_with_arena(gsm libgsm.a)
murmuline_link_with_arena(amrnb libopencore-amrnb.a)
murmuline_link_with_arena(amrwb libopencore-amrwb.a)
murmuline_link_with_arena(amrwbenc libvo-amrwbenc.a)
murmuline_link_with_arena(bcg729 libbcg729.a)
murmuline_link_with_arena(speexcodec libspeex.a)
if(WIN32)
    # Codec2Codec.cpp defines codec2_rand for the library's calls; linked statically, the
    # library's own definition is made local to its object so that the two do not clash.
    set(MURMULINE_ARENA_LOCALIZE_codec2 codec2_rand)
    murmuline_link_with_arena(codec2 libcodec2.a)
endif()
# The talker's phone processing: speexdsp's preprocessor (mdf.o, the echo canceller, only
# because the preprocessor can be given one; it never is); the receiver's jitter buffer.
murmuline_link_with_arena(speex libspeexdsp.a preprocess.o filterbank.o fftwrap.o smallft.o mdf.o jitter.o)
# spandsp's time scaling, whose copies within its own buffer overlap: the renamed copy makes
# them safe (memmove), and comes before spandsp itself below (shared on Linux, static on
# Windows) so that it is the one linked.
murmuline_link_with_arena(spandspscale libspandsp.a time_scale.o)
target_link_libraries(Murmuline PUBLIC PkgConfig::MURMULINE_SPEECH_CODECS ${CMAKE_DL_LIBS} m)

# The arena's functions live in this library, which the linker reads before the archives
# that need them: naming them undefined up front has it take them from here in any binary.
target_link_options(Murmuline INTERFACE
    LINKER:--undefined=murmuline_arena_malloc,--undefined=murmuline_arena_calloc
    LINKER:--undefined=murmuline_arena_free,--undefined=murmuline_arena_stderr)
