#include "WindowSettings.h"

namespace WindowSettings
{
namespace
{
    const juce::String xKey ("xpos"), yKey ("ypos"), widthKey ("width"), heightKey ("height");

    int readSize (const juce::PropertiesFile& settings, const juce::String& key, int defaultSize)
    {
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

juce::Rectangle<int> keepOnDisplays (juce::Rectangle<int> bounds,
                                     const juce::Array<juce::Rectangle<int>>& displayAreas)
{
    if (displayAreas.isEmpty())
        return bounds;

    for (const auto& area : displayAreas)
        if (area.intersects (bounds))
            return bounds;

    const auto main = displayAreas.getFirst();
    const auto x = juce::jlimit (main.getX(), juce::jmax (main.getX(), main.getRight() - bounds.getWidth()), bounds.getX());
    const auto y = juce::jlimit (main.getY(), juce::jmax (main.getY(), main.getBottom() - bounds.getHeight()), bounds.getY());

    return bounds.withPosition (x, y);
}
}
