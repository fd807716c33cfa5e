/*
 * Stores a window's bounds under four keys of a settings file, and works out where such bounds can
 * be used on the displays at hand. The geometry functions touch neither file nor window: they
 * calculate from the rectangles they are given.
 */
#include "WindowSettings.h"

namespace WindowSettings
{
namespace
{
    const juce::String xKey ("xpos"), yKey ("ypos"), widthKey ("width"), heightKey ("height");

    int readSize (const juce::PropertiesFile& settings, const juce::String& key, int defaultSize)
    {
        // Text that is not a number reads as 0, so it ends in the default as well.
        const auto size = settings.getIntValue (key, defaultSize);
        return size >= 1 ? size : defaultSize;
    }
}

juce::File getDefaultFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("Application Support/Tallowmere/Cindra/settings.xml");
}

std::unique_ptr<SettingsFile> open (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    return std::make_unique<SettingsFile> (file, options);
}

juce::Rectangle<int> readBounds (const juce::PropertiesFile& settings)
{
    const auto x = settings.getIntValue (xKey, defaultX);
    const auto y = settings.getIntValue (yKey, defaultY);
    const auto width = readSize (settings, widthKey, defaultWidth);
    const auto height = readSize (settings, heightKey, defaultHeight);

    return { x, y, width, height };
}

void writeBounds (SettingsFile& settings, juce::Rectangle<int> bounds)
{
    settings.setValue (xKey, bounds.getX());
    settings.setValue (yKey, bounds.getY());
    settings.setValue (widthKey, bounds.getWidth());
    settings.setValue (heightKey, bounds.getHeight());
    settings.writeIfChanged();
}

juce::Rectangle<int> fitOnDisplays (juce::Rectangle<int> bounds,
                                    const juce::Array<juce::Rectangle<int>>& displayAreas,
                                    juce::BorderSize<int> frame)
{
    if (displayAreas.isEmpty())
        return bounds;

    const auto window = frame.addedTo (bounds);
    auto area = displayAreas.getFirst();
    // Starting from 0 with a strict comparison leaves the first display chosen where nothing
    // overlaps, and the earlier one on a tie.
    juce::int64 largestOverlap = 0;

    for (const auto& candidate : displayAreas)
    {
        const auto overlap = candidate.getIntersection (window);
        const auto size = (juce::int64) overlap.getWidth() * overlap.getHeight();

        if (size > largestOverlap)
        {
            largestOverlap = size;
            area = candidate;
        }
    }

    const auto fits = window.getWidth() <= area.getWidth() && window.getHeight() <= area.getHeight();

    if (fits && largestOverlap > 0)
        return bounds;

    // On an area of 1920 x 1080 at 0, 0 with a title bar of 30, content of 2000 x 300 at 500, 500
    // makes a window of 2000 x 330 at 500, 470. It becomes 1920 wide at 0, 470, so the content
    // returned is 1920 x 300 at 0, 500.
    return frame.subtractedFrom (window.constrainedWithin (area));
}

bool isLateReport (juce::Rectangle<int> reported,
                   const juce::Array<juce::Rectangle<int>>& requested,
                   juce::BorderSize<int> frame)
{
    // The size must match as well. With a frame of 4 on the left and 30 on top, a request at 500,
    // 500 also accounts for a report at 504, 530.
    for (const auto& bounds : requested)
        if (reported == bounds || reported == bounds.translated (frame.getLeft(), frame.getTop()))
            return true;

    return false;
}
}
