# What the Windows build ships: its documents with Windows line ends (for the zip and the
# installer), and, where makensis is installed, the installer
# Cindravox-VERSION-setup.exe (resources/windows/installer.nsi), made from stripped
# copies of the three programs.
set (CINDRAVOX_WINDOWS_DOCS ${CMAKE_BINARY_DIR}/windows-docs)
set (VERSION ${PROJECT_VERSION})
configure_file (${PROJECT_SOURCE_DIR}/resources/windows/README.txt ${CINDRAVOX_WINDOWS_DOCS}/README.txt
                @ONLY NEWLINE_STYLE CRLF)
configure_file (${PROJECT_SOURCE_DIR}/LICENSE ${CINDRAVOX_WINDOWS_DOCS}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# The libraries that the .exe files carry, linked statically, with their licences as
# Debian ships them. (Boost.Asio and Beast are compiled in too; the Boost licence asks
# for no notice with programs.)
string (CONCAT notices "The Windows programs of Cindravox carry these libraries, linked statically, under\n"
                      "the licences that follow: libpng, libjpeg-turbo, zlib, the MinGW-w64 runtime,\n"
                      "CLI11 and JUCE (the whole program is under the GPL, version 3 or later: LICENSE.txt).\n\n")
foreach (package libpng-dev libjpeg62-turbo-dev libz-mingw-w64-dev mingw-w64-x86-64-dev libcli11-dev juce-modules-source)
    file (READ /usr/share/doc/${package}/copyright text)
    string (APPEND notices "==== ${package} ====\n\n${text}\n")
endforeach()
string (REPLACE "\n" "\r\n" notices "${notices}")
file (WRITE ${CINDRAVOX_WINDOWS_DOCS}/THIRD-PARTY-NOTICES.txt "${notices}")

find_program (CINDRAVOX_MAKENSIS makensis)

if (CINDRAVOX_MAKENSIS)
    set (programs ${CMAKE_BINARY_DIR}/windows-setup)
    set (setup ${CMAKE_BINARY_DIR}/Cindravox-${PROJECT_VERSION}-setup.exe)
    set (script ${PROJECT_SOURCE_DIR}/resources/windows/installer.nsi)
    set (bitmap ${CMAKE_BINARY_DIR}/installer.bmp)
    set (logo ${PROJECT_SOURCE_DIR}/resources/icons/cindravox-128.png)

    # The welcome and finish pages' picture: the logo on the window's dark background.
    add_custom_command (OUTPUT ${bitmap}
        COMMAND convert -size 164x314 xc:\#1c1c1c ${logo} -gravity center -composite BMP3:${bitmap}
        DEPENDS ${logo}
        VERBATIM)

    add_custom_command (OUTPUT ${setup}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${programs}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Cindravox> $<TARGET_FILE:cindravox-decode>
                                         $<TARGET_FILE:cindravox-stdin> ${programs}
        COMMAND ${CMAKE_STRIP} ${programs}/Cindravox.exe ${programs}/cindravox-decode.exe ${programs}/cindravox-stdin.exe
        COMMAND ${CINDRAVOX_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DPROGRAMS=${programs}
                -DDOCS=${CINDRAVOX_WINDOWS_DOCS} -DICON=${CINDRAVOX_ICO} -DBITMAP=${bitmap} -DOUTFILE=${setup} ${script}
        DEPENDS ${script} Cindravox cindravox-decode cindravox-stdin ${CINDRAVOX_ICO} ${bitmap}
                ${CINDRAVOX_WINDOWS_DOCS}/README.txt ${CINDRAVOX_WINDOWS_DOCS}/LICENSE.txt
                ${CINDRAVOX_WINDOWS_DOCS}/THIRD-PARTY-NOTICES.txt
        VERBATIM)
    add_custom_target (cindravox-setup ALL DEPENDS ${setup})
    set (CINDRAVOX_SETUP ${setup})
endif()
