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

    /** Where a window saved at bounds comes up, given the user areas of the displays,
        the main display first, and the window's frame around its content.

        The window belongs to the display it overlaps most, or to the main one where it
        overlaps none. Where it overlaps one and fits it, frame included, it keeps its
        place, even hanging over an edge. Otherwise it is reduced to fit that display,
        and then moved only as far as needed for the whole window, frame included, to
        lie on it. Without a display to check against, bounds are kept. */
    juce::Rectangle<int> fitOnDisplays (juce::Rectangle<int> bounds,
                                        const juce::Array<juce::Rectangle<int>>& displayAreas,
                                        juce::BorderSize<int> frame = {});

    /** Whether the bounds the window system reports for a window are only a late report
        of a place the program asked for itself: one of the requested bounds of its
        content, or one of them with the frame, not the content, put at the requested
        position, as a window manager does while the program cannot yet know its frame.
        Any other bounds were chosen by the user or the window manager. */
    bool isLateReport (juce::Rectangle<int> reported,
                       const juce::Array<juce::Rectangle<int>>& requested,
                       juce::BorderSize<int> frame);
}
