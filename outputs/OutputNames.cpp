/*
 * Turns department keys, crew names and messages into the texts the outputs send, with both name
 * functions resting on one character filter.
 */
#include "OutputNames.h"
#include "MscNames.h"

#include <cstring>

namespace
{
    std::string replaceOthers (const juce::String& text, const char* kept)
    {
        std::string result;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            // The range is tested first because strchr narrows its argument to a char: U+0161
            // would otherwise pass as 'a' (0x61). strchr also finds the closing zero of kept,
            // hence the test for 0.
            result += c < 0x80 && std::strchr (kept, (int) c) != nullptr && c != 0 ? (char) c : '_';
        }

        return result;
    }
}

std::string OutputNames::companionVariable (const juce::String& crewNameOrKey)
{
    return "cindravox_" + replaceOthers (crewNameOrKey.toLowerCase(), "abcdefghijklmnopqrstuvwxyz0123456789");
}

std::string OutputNames::oscAddressPart (const juce::String& key)
{
    return replaceOthers (key, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_");
}

std::string OutputNames::lastLine (const ShownMessage& message)
{
    juce::StringArray texts;

    // Empty texts are left out, so that no separator stands beside nothing.
    for (const auto& text : getMscTexts (message.msc).inDrawingOrder())
        if (text.isNotEmpty())
            texts.add (text);

    const auto source = message.source.isNotEmpty() ? "[" + message.source + "] " : juce::String();
    return (source + texts.joinIntoString (" | ")).toStdString();
}
