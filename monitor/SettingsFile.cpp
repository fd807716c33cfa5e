#include "SettingsFile.h"

#include <algorithm>
#include <string_view>

namespace
{
    const juce::String fileTag ("PROPERTIES"), valueTag ("VALUE"), nameAttribute ("name"), valueAttribute ("val");

    // What JUCE's XML reader can take without harm. It reads past the end of text that
    // is not valid UTF-8, and loops for ever on a processing instruction (<?...?>)
    // inside an element followed by text; a settings file has one only before all else,
    // the XML declaration, which may follow blank space.
    bool isSafeToParse (const char* text, size_t size)
    {
        if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
            return false;

        const std::string_view view (text, size);
        const auto start = std::min (view.find_first_not_of (" \t\r\n"), view.size());
        const auto afterDeclaration = view.substr (start, 2) == "<?" ? start + 2 : 0;

        return view.find ("<?", afterDeclaration) == std::string_view::npos;
    }

    // The file's text as JUCE's own reader takes it: UTF-16 after its byte-order mark,
    // otherwise UTF-8, with or without one. Empty where the text is not safe to parse.
    juce::String getSafeText (const juce::MemoryBlock& data)
    {
        const auto* bytes = static_cast<const char*> (data.getData());
        auto size = data.getSize();

        if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                           || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        {
            const auto text = juce::String::createStringFromData (bytes, (int) size);
            return isSafeToParse (text.toRawUTF8(), text.getNumBytesAsUTF8()) ? text : juce::String();
        }

        if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        {
            bytes += 3;
            size -= 3;
        }

        return isSafeToParse (bytes, size) ? juce::String::fromUTF8 (bytes, (int) size) : juce::String();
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

    // As JUCE reads its own files: a value that is itself XML is held as its text.
    if (auto document = juce::parseXMLIfTagMatches (getSafeText (data), fileTag))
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
