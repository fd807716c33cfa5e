#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the monitor knows of one MIDI Show Control message. */
struct MscInfo
{
    int deviceId = 0;
    int command = 0;
    int commandFormat = 0;
    juce::String cueNumber;
    juce::String cueList;
    juce::String cuePath;

    bool operator== (const MscInfo& other) const noexcept
    {
        return deviceId == other.deviceId
            && command == other.command
            && commandFormat == other.commandFormat
            && cueNumber == other.cueNumber
            && cueList == other.cueList
            && cuePath == other.cuePath;
    }

    bool operator!= (const MscInfo& other) const noexcept   { return ! operator== (other); }
};

namespace MscCommand
{
    constexpr int go = 0x01;
}

/** Decodes one complete System Exclusive message, F0 to F7.

    Returns nothing when the bytes are not a MIDI Show Control message (Universal
    Real Time id 0x7F, sub-ID 0x02, at least 6 bytes). The cue texts are read
    only for a GO; each data byte becomes exactly one character, and the closing
    byte of the message is never read into a field.
*/
std::optional<MscInfo> decodeMsc (const juce::uint8* data, int size);
