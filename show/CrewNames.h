#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

/** The names that a crew gives its departments (lighting.1.2 = LX), which people read
    in place of "Lighting · id 1 · list 2"; programs go on reading the keys. */
struct CrewNames
{
    /** Names by department key. */
    std::map<juce::String, juce::String> byKey;

    /** Reads one KEY=NAME (lighting.1.2=LX); returns why it is none where it is not:
        a key is a format's name, a device id and an optional list, joined by dots, and
        a name is one line of text. */
    static std::optional<std::string> check (const std::string& text);

    /** Reads several KEY=NAME, the last for a key winning. Returns nothing, and why,
        where one is wrong or two departments would share a name (LX and lx do). */
    static std::optional<CrewNames> read (const std::vector<std::string>& texts, std::string& reason);

    /** The key of the department that a person or a program names: its key itself, or
        its crew name (as given, or in other letter case). */
    juce::String findKey (const juce::String& keyOrName) const;
};
