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
    source/network/Codec2Codec.cpp)

target_include_directories(Murmuline SYSTEM PRIVATE "${MURMULINE_GSM_INCLUDE_DIR}")
target_link_libraries(Murmuline PUBLIC PkgConfig::MURMULINE_SPEECH_CODECS "${MURMULINE_GSM_LIBRARY}")
