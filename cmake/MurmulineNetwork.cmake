# The network stage: real speech codecs from Debian's libraries, added to the one
# plug-in library so the processor, tools and tests all share them.

pkg_check_modules(MURMULINE_SPEECH_CODECS REQUIRED IMPORTED_TARGET
    spandsp opus sbc codec2 opencore-amrnb opencore-amrwb vo-amrwbenc)

# libgsm ships no pkg-config file.
find_path(MURMULINE_GSM_INCLUDE_DIR gsm.h PATH_SUFFIXES gsm REQUIRED)
find_library(MURMULINE_GSM_LIBRARY gsm REQUIRED)

target_sources(Murmuline PRIVATE
    source/network/CodecTable.cpp
    source/network/NetworkStage.cpp
    source/network/LossSchedule.cpp
    source/network/PacketLossModel.cpp
    source/network/ResamplingKernel.cpp
    source/network/G711Codec.cpp
    source/network/GsmCodec.cpp
    source/network/AmrNbCodec.cpp
    source/network/AmrWbCodec.cpp
    source/network/OpusCodec.cpp
    source/network/MsbcCodec.cpp
    source/network/Codec2Codec.cpp
    source/network/UncodedCodec.cpp
    source/network/VoiceProcessingTable.cpp
    source/network/VoiceProcessor.cpp
    source/network/SpeexArena.cpp)

# The resampler's dot product is vectorised under its `omp simd` reduction; no OpenMP runtime.
set_source_files_properties(source/network/ResamplingKernel.cpp PROPERTIES COMPILE_OPTIONS -fopenmp-simd)

target_include_directories(Murmuline SYSTEM PRIVATE "${MURMULINE_GSM_INCLUDE_DIR}")
target_link_libraries(Murmuline PUBLIC PkgConfig::MURMULINE_SPEECH_CODECS "${MURMULINE_GSM_LIBRARY}")

# The talker's phone processing: speexdsp's preprocessor, linked in from Debian's static
# library with its calloc and free renamed to SpeexArena's, so that a state can be made afresh
# on the audio thread without the heap (source/network/SpeexArena.h). Its symbols stay
# inside each binary, apart from any speexdsp a host loads. The archive is not built to be
# position independent: its one reference to a variable of another library, stderr for its
# warnings, is renamed to one of ours, which a shared plug-in can reach.
find_library(MURMULINE_SPEEXDSP_STATIC NAMES libspeexdsp.a REQUIRED)
# mdf.o (the echo canceller) only because the preprocessor can be given one; it never is.
set(MURMULINE_SPEEX_OBJECTS preprocess.o filterbank.o fftwrap.o smallft.o mdf.o)
set(MURMULINE_SPEEX_DIR "${CMAKE_CURRENT_BINARY_DIR}/speex-preprocess")
set(MURMULINE_SPEEX_ARCHIVE "${MURMULINE_SPEEX_DIR}/libmurmuline_speex_preprocess.a")
set(MURMULINE_SPEEX_RENAMES)
foreach(object IN LISTS MURMULINE_SPEEX_OBJECTS)
    list(APPEND MURMULINE_SPEEX_RENAMES COMMAND ${CMAKE_COMMAND} -E chdir objects ${CMAKE_OBJCOPY}
         --redefine-sym calloc=murmuline_speex_calloc --redefine-sym free=murmuline_speex_free
         --redefine-sym stderr=murmuline_speex_stderr ${object})
endforeach()
add_custom_command(OUTPUT "${MURMULINE_SPEEX_ARCHIVE}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf objects
    COMMAND ${CMAKE_COMMAND} -E make_directory objects
    COMMAND ${CMAKE_COMMAND} -E chdir objects ${CMAKE_AR} x "${MURMULINE_SPEEXDSP_STATIC}" ${MURMULINE_SPEEX_OBJECTS}
    ${MURMULINE_SPEEX_RENAMES}
    COMMAND ${CMAKE_COMMAND} -E rm -f "${MURMULINE_SPEEX_ARCHIVE}"
    COMMAND ${CMAKE_COMMAND} -E chdir objects ${CMAKE_AR} rcs "${MURMULINE_SPEEX_ARCHIVE}" ${MURMULINE_SPEEX_OBJECTS}
    WORKING_DIRECTORY "${MURMULINE_SPEEX_DIR}"
    DEPENDS "${MURMULINE_SPEEXDSP_STATIC}"
    COMMENT "Renaming the allocator of speexdsp's preprocessor"
    VERBATIM)
file(MAKE_DIRECTORY "${MURMULINE_SPEEX_DIR}")
add_custom_target(MurmulineSpeexPreprocess DEPENDS "${MURMULINE_SPEEX_ARCHIVE}")
add_dependencies(Murmuline MurmulineSpeexPreprocess)
target_link_libraries(Murmuline PUBLIC "${MURMULINE_SPEEX_ARCHIVE}" m)
# The renamed functions live in this library, which the linker reads before the archive that
# needs them: naming them undefined up front has it take them from here in any binary.
target_link_options(Murmuline INTERFACE
    LINKER:--exclude-libs,libmurmuline_speex_preprocess.a
    LINKER:--undefined=murmuline_speex_calloc,--undefined=murmuline_speex_free,--undefined=murmuline_speex_stderr)
