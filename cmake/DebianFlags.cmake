# With CINDRAVOX_DEBIAN_FLAGS, everything is compiled and linked with Debian's hardening
# flags for the target architecture, as dpkg-buildflags gives them (fortify, stack
# protector, format checks, relro and now; Debian's compilers make PIE themselves). The
# Release builds that the tests run on use them, so the Debian packages are made from
# the very programs that were tested. Left out: -g, since the packages are stripped and
# debug information only slows every compile and link, and the file-path maps of
# reproducible builds, which name the clone's folder and so would keep ccache from
# reusing one clone's work in another.
option (CINDRAVOX_DEBIAN_FLAGS "Compile with Debian's hardening flags (dpkg-buildflags)" OFF)

if (CINDRAVOX_DEBIAN_FLAGS)
    if (CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
        set (debianArch arm64)
    else()
        execute_process (COMMAND dpkg --print-architecture OUTPUT_VARIABLE debianArch
                         OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()

    set (debianFlags)

    foreach (kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
        execute_process (COMMAND ${CMAKE_COMMAND} -E env
                                 "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
                                 dpkg-architecture -a${debianArch} -c dpkg-buildflags --get ${kind}
                         OUTPUT_VARIABLE value ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE
                         COMMAND_ERROR_IS_FATAL ANY)
        string (REGEX REPLACE "(^| )-g( |$)" " " value "${value}")
        set (debianFlags_${kind} "${value}")
    endforeach()

    string (APPEND CMAKE_C_FLAGS " ${debianFlags_CPPFLAGS} ${debianFlags_CFLAGS}")
    string (APPEND CMAKE_CXX_FLAGS " ${debianFlags_CPPFLAGS} ${debianFlags_CXXFLAGS}")
    string (APPEND CMAKE_EXE_LINKER_FLAGS " ${debianFlags_LDFLAGS}")
    string (APPEND CMAKE_SHARED_LINKER_FLAGS " ${debianFlags_LDFLAGS}")
    message (STATUS "Debian's flags for ${debianArch}: ${debianFlags_CPPFLAGS} ${debianFlags_CXXFLAGS} ${debianFlags_LDFLAGS}")
endif()
