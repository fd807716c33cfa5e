# Installing Cindravox as a desktop application (GNUInstallDirs), and its Debian package
# through CPack. One reverse-DNS id names the desktop entry, the icon and the metainfo.
include (GNUInstallDirs)

set (CINDRAVOX_APP_ID com.tallowmere.cindravox)
set (resources ${PROJECT_SOURCE_DIR}/resources)

# The monitor is a Linux command in lower case; its window and name stay "Cindravox".
install (PROGRAMS $<TARGET_FILE:Cindravox> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME cindravox)
install (CODE "
    if (CMAKE_INSTALL_DO_STRIP)
        execute_process (COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/cindravox\")
    endif()")
install (TARGETS cindravox-decode cindravox-stdin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install (FILES ${resources}/linux/${CINDRAVOX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The crew view as a service, for a machine without a display; never enabled by the
# package itself.
install (FILES ${resources}/linux/cindravox-crew-view.service DESTINATION lib/systemd/system)
install (FILES ${resources}/linux/${CINDRAVOX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install (FILES ${resources}/icons/cindravox.svg
         DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${CINDRAVOX_APP_ID}.svg)

foreach (size 16 32 48 64 128 256)
    install (FILES ${resources}/icons/cindravox-${size}.png
             DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${CINDRAVOX_APP_ID}.png)
endforeach()

# Man pages and the changelog are installed compressed, without a time stamp in the
# compressed file, so that the same sources give the same package.
set (compressed)

foreach (page cindravox cindravox-decode cindravox-stdin)
    list (APPEND compressed ${resources}/man/${page}.1)
endforeach()

list (APPEND compressed ${resources}/debian/changelog)
set (compressedFiles)

foreach (source ${compressed})
    get_filename_component (name ${source} NAME)
    set (target ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name}.gz)
    add_custom_command (OUTPUT ${target}
                        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/compressed
                        COMMAND gzip -9n < ${source} > ${target}
                        DEPENDS ${source}
                        VERBATIM)
    list (APPEND compressedFiles ${target})
endforeach()

add_custom_target (cindravox-compressed-docs ALL DEPENDS ${compressedFiles})

foreach (page cindravox cindravox-decode cindravox-stdin)
    install (FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install (FILES ${resources}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.gz
         DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cindravox)

# The Debian package.
set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME cindravox)
set (CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set (CPACK_PACKAGE_VENDOR Tallowmere)
set (CPACK_PACKAGE_CONTACT "Tallowmere <cindravox@tallowmere.invalid>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for MIDI Show Control cues")
set (CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Cindravox opens every MIDI input of the machine, decodes each MIDI Show
Control (MSC) message that lighting, sound and stage-machinery consoles
send, and shows the last one big in a single window that stays above the
others: the device id, the command format, the command and, for a GO, the
cue number, list and path. The window flashes green on every arrival.

cindravox-decode prints the same for captures, live streams and the
machine's MIDI inputs, with time stamps, for a log of the show. A systemd
service, installed disabled, serves the crew view's web page from a
machine without a display.")
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# A cross build is packaged for the architecture it was built for (arm64 for a
# Raspberry Pi), not the machine's; dpkg-shlibdeps follows DEB_HOST_ARCH (package.sh).
if (CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set (CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# JUCE opens these at run time, where dpkg-shlibdeps cannot see them; without a font
# no text is drawn.
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2, fonts-dejavu-core")

# The network MIDI session is announced through avahi-daemon where one runs, as on most
# desktops; without it a Mac or PC adds the session by its address.
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon")
set (CPACK_STRIP_FILES ON)
set (CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)

include (CPack)
