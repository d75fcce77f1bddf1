# The LV2 plug-in: the project's own front end around the processor (source/lv2/), in place of
# the framework's wrapper, whose parameters hosts cannot show or automate. Its Turtle files are
# written after each build by a generator reading the same parameters and scenes.

target_sources(Murmuline PRIVATE
    source/lv2/Lv2Editor.cpp
    source/lv2/Lv2Instance.cpp
    source/lv2/Lv2MessageLoop.cpp
    source/lv2/Lv2Options.cpp
    source/lv2/Lv2Timeline.cpp
    source/lv2/Lv2Turtle.cpp)

# JUCE's plug-in message thread (juce_LinuxMessageThread.h) needs the X declarations of
# juce_gui_basics, which are asked for before JUCE's first header; only this file sees them.
set_source_files_properties(source/lv2/Lv2MessageLoop.cpp
    PROPERTIES COMPILE_DEFINITIONS JUCE_GUI_BASICS_INCLUDE_XHEADERS=1)

# The bundle sits where the other formats' artefacts do.
set(murmuline_lv2_bundle "${CMAKE_BINARY_DIR}/Murmuline_artefacts/$<CONFIG>/LV2/Murmuline Effects.lv2")

add_library(Murmuline_LV2 MODULE source/lv2/Lv2Entry.cpp)
murmuline_link_core(Murmuline_LV2)
set_target_properties(Murmuline_LV2 PROPERTIES
    OUTPUT_NAME "Murmuline Effects"
    LIBRARY_OUTPUT_DIRECTORY "${murmuline_lv2_bundle}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

add_executable(murmuline_lv2_turtle source/lv2/WriteBundleDescription.cpp)
murmuline_link_core(murmuline_lv2_turtle)

add_custom_command(TARGET Murmuline_LV2 POST_BUILD
    COMMAND murmuline_lv2_turtle "$<TARGET_FILE_DIR:Murmuline_LV2>" "$<TARGET_FILE_NAME:Murmuline_LV2>"
            ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
    COMMENT "Describing the LV2 bundle"
    VERBATIM)
add_dependencies(Murmuline_LV2 murmuline_lv2_turtle)
