#pragma once

#include "SettingsFile.h"

#include <juce_graphics/juce_graphics.h>

/** The settings file that keeps the window's position and size between runs. */
namespace WindowSettings
{
    constexpr int defaultX = 500;
    constexpr int defaultY = 500;
    constexpr int defaultWidth = 500;
    constexpr int defaultHeight = 300;

    /** settings.xml in the user's application data folder. */
    juce::File getDefaultFile();

    /** Reads the file at once if it exists; a missing or unreadable file gives an empty set. */
    std::unique_ptr<SettingsFile> open (const juce::File& file);

    /** The saved position and size of the window's content area, with the defaults for
        missing keys. A width or height below 1 takes its default, since such a window
        could never be seen. */
    juce::Rectangle<int> readBounds (const juce::PropertiesFile& settings);

    /** Stores the bounds and saves the file, if anything changed. A failed save is ignored. */
    void writeBounds (SettingsFile& settings, juce::Rectangle<int> bounds);

    /** Leaves bounds as they are when they overlap one of the displays, or when there is
        no display to check against; otherwise moves them, at the same size, onto the first
        (main) display so that at least their top-left corner shows. */
    juce::Rectangle<int> keepOnDisplays (juce::Rectangle<int> bounds,
                                         const juce::Array<juce::Rectangle<int>>& displayAreas);
}
