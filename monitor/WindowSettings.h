#pragma once

#include <juce_data_structures/juce_data_structures.h>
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

    /** Reads the file at once if it exists; a missing or unreadable file gives an empty set.
        The set never writes the file by itself: save() does. */
    std::unique_ptr<juce::PropertiesFile> open (const juce::File& file);

    /** Writes the set to its file if it has changed, in JUCE's XML form, creating missing
        folders. The file is replaced only by a copy that was written whole, so a save that
        fails halfway (a full disk, say) leaves the old file as it was. Returns false, and
        leaves the set marked as changed, when the file could not be written. */
    bool save (juce::PropertiesFile& settings);

    /** The saved position and size of the window's content area, with the defaults for
        missing keys. A width or height below 1 takes its default, since such a window
        could never be seen. */
    juce::Rectangle<int> readBounds (const juce::PropertiesFile& settings);

    /** Stores the bounds and saves the file, if anything changed. A failed save is ignored. */
    void writeBounds (juce::PropertiesFile& settings, juce::Rectangle<int> bounds);

    /** Leaves bounds as they are when they overlap one of the displays, or when there is
        no display to check against; otherwise moves them, at the same size, onto the first
        (main) display so that at least their top-left corner shows. */
    juce::Rectangle<int> keepOnDisplays (juce::Rectangle<int> bounds,
                                         const juce::Array<juce::Rectangle<int>>& displayAreas);
}
