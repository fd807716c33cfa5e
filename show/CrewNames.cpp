/*
 * Turns KEY=NAME texts into a map of names by key, and a name back into its key. read() passes
 * each text through check() before it stores it, then looks for a name held by two keys, so a
 * failure anywhere yields no names at all.
 */
#include "CrewNames.h"

namespace
{
    // Long enough for any name on a tile or a button; a longer one is a mistake.
    constexpr int maxNameLength = 64;

    // Cuts at the first equals sign, so a name may hold more of them: "sound.1=A=B" gives
    // "sound.1" and "A=B".
    std::pair<juce::String, juce::String> split (const std::string& text)
    {
        const auto whole = juce::String::fromUTF8 (text.c_str());
        return { whole.upToFirstOccurrenceOf ("=", false, false).trim(), whole.fromFirstOccurrenceOf ("=", false, false).trim() };
    }

    bool isKey (const juce::String& key)
    {
        const auto format = key.upToFirstOccurrenceOf (".", false, false);
        const auto rest = key.fromFirstOccurrenceOf (".", false, false);
        const auto deviceId = rest.upToFirstOccurrenceOf (".", false, false);

        // containsOnly() accepts an empty text, hence the separate checks for one. "sound.127"
        // passes; "sound.128" fails, and so does "sound.1.", whose second dot has no list after
        // it.
        return format.isNotEmpty() && format.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-")
            && deviceId.isNotEmpty() && deviceId.length() <= 3 && deviceId.containsOnly ("0123456789")
            && deviceId.getIntValue() <= 127
            && (! rest.containsChar ('.') || rest.fromFirstOccurrenceOf (".", false, false).isNotEmpty());
    }
}

std::optional<std::string> CrewNames::check (const std::string& text)
{
    if (text.find ('=') == std::string::npos)
        return "not KEY=NAME (lighting.1.2=LX): " + text;

    const auto [key, name] = split (text);

    if (! isKey (key))
        return "not a department's key (lighting.1.2, sound.1): \"" + key.toStdString() + "\"";

    if (name.isEmpty())
        return "no name for " + key.toStdString();

    if (name.length() > maxNameLength)
        return "a name of more than " + std::to_string (maxNameLength) + " characters for " + key.toStdString();

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return "a control character in the name for " + key.toStdString();

    return {};
}

std::optional<CrewNames> CrewNames::read (const std::vector<std::string>& texts, std::string& reason)
{
    CrewNames names;

    for (const auto& text : texts)
    {
        if (auto why = check (text))
        {
            reason = *why;
            return {};
        }

        const auto [key, name] = split (text);
        names.byKey[key] = name;
    }

    // Names are compared once the map is complete, so one that a later text replaced no longer
    // counts: "sound.1=A", "sound.1=B", "sound.2=A" is accepted.
    std::map<juce::String, juce::String> keysByName;

    for (const auto& [key, name] : names.byKey)
    {
        const auto [other, isNew] = keysByName.emplace (name.toLowerCase(), key);

        if (! isNew)
        {
            reason = "the name \"" + name.toStdString() + "\" is given to both " + other->second.toStdString() + " and " + key.toStdString();
            return {};
        }
    }

    return names;
}

juce::String CrewNames::findKey (const juce::String& keyOrName) const
{
    for (const auto& [key, name] : byKey)
        if (name == keyOrName)
            return key;

    for (const auto& [key, name] : byKey)
        if (name.equalsIgnoreCase (keyOrName))
            return key;

    // Text that matches no name is taken for a key as it stands; whether a department has that key
    // is for the caller to find out.
    return keyOrName;
}
