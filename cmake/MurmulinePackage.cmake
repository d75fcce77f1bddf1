# Where the plug-ins, the application and the renderer go on a Linux system, and the
# Debian package CPack makes of them (`cpack -G DEB` in a build tree; scripts/package.sh
# does the whole job). Paths are relative to the prefix, /usr in the package.

set(MURMULINE_PACKAGE_NAME murmuline-effects)
set(murmuline_packaging "${PROJECT_SOURCE_DIR}/packaging")
set(murmuline_staging "${PROJECT_BINARY_DIR}/packaging")
set(murmuline_doc "share/doc/${MURMULINE_PACKAGE_NAME}")
# Whatever the umask of whoever builds, the package's folders are 755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Hosts look in lib/vst3 and lib/lv2 without any multiarch part, as Debian's own plug-in
# packages install them. Plug-in modules are not programs: mode 644, like every shared library.
set(murmuline_plugin_permissions FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
                                 DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                                       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(DIRECTORY "$<TARGET_GENEX_EVAL:Murmuline_VST3,$<TARGET_PROPERTY:Murmuline_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION lib/vst3 ${murmuline_plugin_permissions})
install(DIRECTORY "$<TARGET_FILE_DIR:Murmuline_LV2>"
        DESTINATION lib/lv2 ${murmuline_plugin_permissions})

# A command name has no spaces: the Standalone is murmuline-effects, the package's name.
install(PROGRAMS "$<TARGET_FILE:Murmuline_Standalone>" DESTINATION bin RENAME ${MURMULINE_PACKAGE_NAME})
install(PROGRAMS "$<TARGET_FILE:murmuline>" DESTINATION bin)

install(FILES "${murmuline_packaging}/${MURMULINE_PACKAGE_NAME}.desktop" DESTINATION share/applications)
install(FILES "${murmuline_packaging}/icons/${MURMULINE_PACKAGE_NAME}.svg"
        DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 48 128 256)
    install(FILES "${murmuline_packaging}/icons/${MURMULINE_PACKAGE_NAME}-${size}.png"
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${MURMULINE_PACKAGE_NAME}.png)
endforeach()

# Manual pages, the changelog and the README are installed compressed, as Debian's tools do;
# -n keeps the name and time stamp out so the same sources give the same bytes. The manual
# pages take the project's version.
function(murmuline_gzip source destination)
    get_filename_component(name "${source}" NAME)
    if(name MATCHES "\\.1$")
        configure_file("${source}" "${murmuline_staging}/${name}" @ONLY)
    else()
        configure_file("${source}" "${murmuline_staging}/${name}" COPYONLY)
    endif()
    execute_process(COMMAND gzip -9 -n -c "${murmuline_staging}/${name}"
                    OUTPUT_FILE "${murmuline_staging}/${name}.gz"
                    COMMAND_ERROR_IS_FATAL ANY)
    install(FILES "${murmuline_staging}/${name}.gz" DESTINATION "${destination}")
endfunction()

murmuline_gzip("${murmuline_packaging}/murmuline.1" share/man/man1)
murmuline_gzip("${murmuline_packaging}/${MURMULINE_PACKAGE_NAME}.1" share/man/man1)
murmuline_gzip("${murmuline_packaging}/changelog" "${murmuline_doc}")
murmuline_gzip("${PROJECT_SOURCE_DIR}/README.md" "${murmuline_doc}")
install(FILES "${murmuline_packaging}/copyright" DESTINATION "${murmuline_doc}")

# Stripped as Debian strips: symbol tables and notes go, the plug-in entry points stay.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        file(GLOB_RECURSE modules \"\${root}/lib/vst3/*.so\" \"\${root}/lib/lv2/*.so\")
        foreach(module IN LISTS modules)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                    --strip-unneeded \"\${module}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
        foreach(program ${MURMULINE_PACKAGE_NAME} murmuline)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                    \"\${root}/bin/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${MURMULINE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Murmuline)
set(CPACK_PACKAGE_CONTACT "Murmuline <packages@murmuline.audio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "telephone, phone-speaker and phone-booth audio effect")
set(CPACK_PACKAGE_DESCRIPTION
"Murmuline Effects makes a mono or stereo signal sound as if heard through a
telephone, a phone's loudspeaker or a phone booth: twenty styles (impulse
responses and equaliser chains), a lo-fi degrader, strength, input gain,
dry/wet mix and output gain.

This package contains the VST3 and LV2 plug-ins, the Standalone application
murmuline-effects and murmuline, a command-line renderer that runs the same
processor over audio files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://murmuline.audio")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The linked libraries come from dpkg-shlibdeps. JUCE opens the X11 libraries only when
# it shows a window, and reads its fonts through fontconfig's configuration without
# linking fontconfig, so neither shows in the binaries: they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1, fontconfig-config")
# What Debian's audio plug-in packages provide, so that hosts can recommend any of them.
set(CPACK_DEBIAN_PACKAGE_PROVIDES "lv2-plugin, vst3-plugin")

include(CPack)
