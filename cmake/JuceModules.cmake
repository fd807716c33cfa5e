# The JUCE modules that Cindravox uses, compiled once into the static library
# juce-modules. Module sources travel with JUCE's INTERFACE targets, so they are
# linked privately here and only here; whoever links juce-modules gets the same
# include paths and definitions, and never compiles JUCE again.
add_library (juce-modules STATIC)

target_link_libraries (juce-modules
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_devices
    PUBLIC
        juce::juce_recommended_config_flags)

# Every file that includes a JUCE header must see the same settings, so they are
# set here once and handed on. A debug build's version line, which JUCE writes to
# standard error before main, would wait there for a reader that may never come.
target_compile_definitions (juce-modules
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    INTERFACE
        $<TARGET_PROPERTY:juce-modules,COMPILE_DEFINITIONS>)

target_include_directories (juce-modules
    INTERFACE $<TARGET_PROPERTY:juce-modules,INCLUDE_DIRECTORIES>)

set_target_properties (juce-modules PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Debian's JUCE decodes PNG and JPEG with the system's libraries, which every
# program that links juce-modules needs after it on the link line.
if (TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries (juce-modules PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
