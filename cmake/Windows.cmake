# The Windows build, cross-compiled with MinGW-w64 (cmake/mingw-w64.cmake) and run
# under Wine. JUCE needs libpng and libjpeg there, which scripts/build-windows-deps.sh
# builds into CINDRAVOX_WINDOWS_DEPS; zlib comes from libz-mingw-w64-dev.
set (CINDRAVOX_WINDOWS_DEPS "" CACHE PATH "Where scripts/build-windows-deps.sh installed libpng and libjpeg")

if (NOT EXISTS "${CINDRAVOX_WINDOWS_DEPS}/lib/libpng16.a" OR NOT EXISTS "${CINDRAVOX_WINDOWS_DEPS}/lib/libjpeg.a")
    message (FATAL_ERROR "No libpng or libjpeg in CINDRAVOX_WINDOWS_DEPS (${CINDRAVOX_WINDOWS_DEPS}): run scripts/build-windows-deps.sh")
endif()

# Static programs: no DLL beside the .exe, and zlib's static library, not its import one.
add_link_options (-static)

target_include_directories (juce-modules SYSTEM PUBLIC ${CINDRAVOX_WINDOWS_DEPS}/include)
target_link_libraries (juce-modules PUBLIC
    ${CINDRAVOX_WINDOWS_DEPS}/lib/libpng16.a
    ${CINDRAVOX_WINDOWS_DEPS}/lib/libjpeg.a
    z)

# The host's header-only CLI11, seen through a folder of its own: the host's
# /usr/include must not reach the cross compiler.
file (MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-headers)
file (CREATE_LINK /usr/include/CLI ${CMAKE_BINARY_DIR}/host-headers/CLI SYMBOLIC)
set (CLI11_INCLUDE_DIR ${CMAKE_BINARY_DIR}/host-headers CACHE PATH "" FORCE)

# The same for Boost's header-only Asio and Beast (the crew view's server).
file (CREATE_LINK /usr/include/boost ${CMAKE_BINARY_DIR}/host-headers/boost SYMBOLIC)
set (CINDRAVOX_BOOST_INCLUDE_DIR ${CMAKE_BINARY_DIR}/host-headers)

# No GoogleTest is packaged for the cross compiler: Debian's sources are built with it.
if (CINDRAVOX_BUILD_TESTS)
    add_subdirectory (/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# The tools' .exe files carry the application's icon and version, as the monitor's does.
set (CINDRAVOX_ICO ${CMAKE_BINARY_DIR}/cindravox.ico)
add_custom_command (OUTPUT ${CINDRAVOX_ICO}
                    COMMAND convert ${PROJECT_SOURCE_DIR}/resources/icons/cindravox-16.png
                                    ${PROJECT_SOURCE_DIR}/resources/icons/cindravox-32.png
                                    ${PROJECT_SOURCE_DIR}/resources/icons/cindravox-48.png
                                    ${PROJECT_SOURCE_DIR}/resources/icons/cindravox-256.png
                                    ${CINDRAVOX_ICO}
                    DEPENDS ${PROJECT_SOURCE_DIR}/resources/icons/cindravox-256.png
                    VERBATIM)
add_custom_target (cindravox-ico DEPENDS ${CINDRAVOX_ICO})

function (cindravox_add_tool_resources target description)
    set (TOOL_NAME ${target})
    set (TOOL_DESCRIPTION ${description})
    configure_file (${PROJECT_SOURCE_DIR}/resources/windows/tool.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources (${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    add_dependencies (${target} cindravox-ico)
endfunction()
