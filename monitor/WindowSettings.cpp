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

std::unique_ptr<juce::PropertiesFile> open (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = 3000;

    // JUCE's own save ignores a short write and then renames the truncated copy over the
    // file, so a full disk would leave a broken file; save() writes it instead.
    options.doNotSave = true;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    return std::make_unique<juce::PropertiesFile> (file, options);
}

juce::Rectangle<int> readBounds (const juce::PropertiesFile& settings)
{
    const auto x = settings.getIntValue (xKey, defaultX);
    const auto y = settings.getIntValue (yKey, defaultY);
    const auto width = readSize (settings, widthKey, defaultWidth);
    const auto height = readSize (settings, heightKey, defaultHeight);

    return { x, y, width, height };
}

void writeBounds (juce::PropertiesFile& settings, juce::Rectangle<int> bounds)
{
    settings.setValue (xKey, bounds.getX());
    settings.setValue (yKey, bounds.getY());
    settings.setValue (widthKey, bounds.getWidth());
    settings.setValue (heightKey, bounds.getHeight());
    save (settings);
}

bool save (juce::PropertiesFile& settings)
{
    if (! settings.needsToBeSaved())
        return true;

    const auto file = settings.getFile();

    if (file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // The same document JUCE's properties file writes: a VALUE element for each entry,
    // holding a value that is itself XML as a child element.
    juce::XmlElement document ("PROPERTIES");
    const auto& entries = settings.getAllProperties();

    for (int i = 0; i < entries.size(); ++i)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", entries.getAllKeys()[i]);

        if (auto xml = juce::parseXML (entries.getAllValues()[i]))
            entry->addChildElement (xml.release());
        else
            entry->setAttribute ("val", entries.getAllValues()[i]);
    }

    const auto text = document.toString();
    const auto size = text.getNumBytesAsUTF8();
    juce::TemporaryFile copy (file);

    {
        juce::FileOutputStream out (copy.getFile());

        if (! out.openedOk() || ! out.write (text.toRawUTF8(), size))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // A short write can pass unnoticed above; the size of the copy tells.
    if (copy.getFile().getSize() != (juce::int64) size || ! copy.overwriteTargetFileWithTemporary())
        return false;

    settings.setNeedsToBeSaved (false);
    return true;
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
