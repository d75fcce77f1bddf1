# Helpers shared by the plug-in library and the targets that link it.

# Embeds the impulse responses and the background picture. The build copies
# each file under the name the code uses, so the repository keeps readable
# file names with extensions.
function(murmuline_add_resources target)
    set(staged "${CMAKE_CURRENT_BINARY_DIR}/binary-data")
    set(files)
    foreach(index RANGE 1 16)
        string(LENGTH "${index}" digits)
        if(digits EQUAL 1)
            set(index "0${index}")
        endif()
        configure_file("${PROJECT_SOURCE_DIR}/resources/impulseResponse${index}.wav"
                       "${staged}/impulseResponse${index}" COPYONLY)
        list(APPEND files "${staged}/impulseResponse${index}")
    endforeach()
    if(EXISTS "${PROJECT_SOURCE_DIR}/resources/backgroundImage.png")
        configure_file("${PROJECT_SOURCE_DIR}/resources/backgroundImage.png"
                       "${staged}/backgroundImage" COPYONLY)
        list(APPEND files "${staged}/backgroundImage")
    endif()
    juce_add_binary_data(MurmulineBinaryData HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${files})
    set_target_properties(MurmulineBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${target} PRIVATE MurmulineBinaryData)
endfunction()

# FFTW under juce::dsp::FFT: JUCE's own fallback on Linux is a complex transform even for
# real signals. Linked statically so an installed bundle needs no unversioned libfftw3f.so,
# with its symbols kept inside each binary so that a host using its own FFTW stays apart.
# The planner calls JUCE makes go through source/fftw/FftwPlanSharing.cpp, which shares equal plans.
function(murmuline_use_fftw target)
    find_library(MURMULINE_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
    target_compile_definitions(${target} PUBLIC JUCE_DSP_USE_STATIC_FFTW=1)
    target_link_libraries(${target} PUBLIC "${MURMULINE_FFTW3F_STATIC}")
    target_link_options(${target} INTERFACE
        LINKER:--exclude-libs,libfftw3f.a
        LINKER:--wrap=fftwf_plan_dft_1d,--wrap=fftwf_plan_dft_r2c_1d,--wrap=fftwf_plan_dft_c2r_1d,--wrap=fftwf_destroy_plan)
endfunction()

function(murmuline_configure_core target lv2_uri)
    target_compile_definitions(${target}
        PUBLIC
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_VST3_CAN_REPLACE_VST2=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_MODAL_LOOPS_PERMITTED=1
            MURMULINE_LV2_URI="${lv2_uri}")
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/source")
    target_link_libraries(${target}
        PRIVATE
            juce::juce_audio_utils
            juce::juce_dsp
        PUBLIC
            PkgConfig::MURMULINE_SYSTEM_CODECS
            juce::juce_recommended_config_flags
            juce::juce_recommended_warning_flags)
    murmuline_use_fftw(${target})
endfunction()

# Lets a test, tool or benchmark use the plug-in library: the same JUCE
# headers and settings, and the already compiled code, never a second copy.
function(murmuline_link_core target)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Murmuline,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<FILTER:$<TARGET_GENEX_EVAL:Murmuline,$<TARGET_PROPERTY:Murmuline,COMPILE_DEFINITIONS>>,EXCLUDE,JucePlugin_Build_|JUCE_SHARED_CODE|JUCE_STANDALONE_APPLICATION>)
    target_link_libraries(${target} PRIVATE Murmuline)
endfunction()

# `cmake --build build --target install-plugins` copies the bundles where Linux hosts look.
function(murmuline_add_install_target target)
    add_custom_target(install-plugins
        COMMAND ${CMAKE_COMMAND} -E make_directory "$ENV{HOME}/.vst3" "$ENV{HOME}/.lv2"
        COMMAND ${CMAKE_COMMAND} -E copy_directory
                "$<TARGET_GENEX_EVAL:${target}_VST3,$<TARGET_PROPERTY:${target}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
                "$ENV{HOME}/.vst3/$<TARGET_PROPERTY:${target},JUCE_PRODUCT_NAME>.vst3"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "$<TARGET_FILE_DIR:${target}_LV2>"
                "$ENV{HOME}/.lv2/$<TARGET_PROPERTY:${target},JUCE_PRODUCT_NAME>.lv2"
        DEPENDS ${target}_VST3 ${target}_LV2
        COMMENT "Installing the VST3 and LV2 bundles into ~/.vst3 and ~/.lv2"
        VERBATIM)
endfunction()
