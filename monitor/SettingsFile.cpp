#include "SettingsFile.h"

#include <string_view>

namespace
{
    const juce::String fileTag ("PROPERTIES"), valueTag ("VALUE"), nameAttribute ("name"), valueAttribute ("val");

    // What JUCE's XML reader can take without harm. It reads past the end of text that
    // is not valid UTF-8, and loops for ever on a processing instruction (<?...?>)
    // inside an element followed by text; a settings file has one only as its very
    // first characters, the XML declaration.
    bool isSafeToParse (const char* text, size_t size)
    {
        if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
            return false;

        const std::string_view view (text, size);
        const auto afterDeclaration = view.substr (0, 2) == "<?" ? 2 : 0;

        return view.find ("<?", afterDeclaration) == std::string_view::npos;
    }

    std::unique_ptr<juce::XmlElement> parseIfSafe (const juce::String& text)
    {
        if (! isSafeToParse (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return {};

        return juce::parseXML (text);
    }
}

// The base is given no file of its own, so it neither reads nor writes one.
SettingsFile::SettingsFile (const juce::File& settingsFile, const Options& settingsOptions)
    : juce::PropertiesFile (juce::File(), settingsOptions),
      location (settingsFile)
{
    read();
}

void SettingsFile::read()
{
    juce::MemoryBlock data;

    if (! location.existsAsFile() || ! location.loadFileAsData (data))
        return;

    if (! isSafeToParse (static_cast<const char*> (data.getData()), data.getSize()))
        return;

    // As JUCE reads its own files: a value that is itself XML is held as its text.
    if (auto document = juce::parseXMLIfTagMatches (data.toString(), fileTag))
    {
        for (auto* entry : document->getChildWithTagNameIterator (valueTag))
        {
            const auto name = entry->getStringAttribute (nameAttribute);

            if (name.isNotEmpty())
                getAllProperties().set (name, entry->getFirstChildElement() != nullptr
                                                  ? entry->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                  : entry->getStringAttribute (valueAttribute));
        }
    }
}

bool SettingsFile::writeIfChanged()
{
    if (! needsToBeSaved())
        return true;

    if (location.isDirectory() || ! location.getParentDirectory().createDirectory())
        return false;

    // The same document JUCE writes.
    juce::XmlElement document (fileTag);
    const auto& entries = getAllProperties();

    for (int i = 0; i < entries.size(); ++i)
    {
        auto* entry = document.createNewChildElement (valueTag);
        entry->setAttribute (nameAttribute, entries.getAllKeys()[i]);

        if (auto xml = parseIfSafe (entries.getAllValues()[i]))
            entry->addChildElement (xml.release());
        else
            entry->setAttribute (valueAttribute, entries.getAllValues()[i]);
    }

    const auto text = document.toString();
    const auto size = text.getNumBytesAsUTF8();
    juce::TemporaryFile copy (location);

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

    setNeedsToBeSaved (false);
    return true;
}
