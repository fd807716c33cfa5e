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
    constexpr int stop = 0x02;
    constexpr int resume = 0x03;
    constexpr int timedGo = 0x04;
    constexpr int load = 0x05;
    constexpr int set = 0x06;
    constexpr int fire = 0x07;
    constexpr int allOff = 0x08;
    constexpr int restore = 0x09;
    constexpr int reset = 0x0a;
    constexpr int goOff = 0x0b;
    constexpr int goJamClock = 0x10;
}

/** The cue that a command names: Q_number, Q_list and Q_path, each possibly empty. */
struct MscCue
{
    juce::String number;
    juce::String list;
    juce::String path;
};

/** The most characters that a cue text (number, list or path) keeps. A console's are a
    few characters long; a message of up to 64 KB could otherwise hold one of thousands,
    which every window, log line and viewer would carry. */
constexpr int maxCueTextLength = 64;

/** A cue text as it is kept: one longer than maxCueTextLength is cut to its first
    maxCueTextLength - 1 characters and ends with an ellipsis (U+2026), so that a reader
    sees that it was cut. A text so cut is not cut again. */
juce::String limitCueText (const juce::String& text);

/** Whether the bytes are a MIDI Show Control message as decodeMsc() accepts it:
    Universal Real Time id 0x7F, sub-ID 0x02, at least 6 bytes. */
bool isMscMessage (const juce::uint8* data, int size);

/** Decodes one complete System Exclusive message, F0 to F7.

    Returns nothing when the bytes are not a MIDI Show Control message (Universal
    Real Time id 0x7F, sub-ID 0x02, at least 6 bytes). The cue texts are read
    only for a GO; each data byte becomes exactly one character, and the closing
    byte of the message is never read into a field. A text longer than
    maxCueTextLength is cut as limitCueText() cuts it.
*/
std::optional<MscInfo> decodeMsc (const juce::uint8* data, int size);

/** The cue named by an MSC message whose command carries one (GO, STOP, RESUME,
    TIMED_GO after its time, LOAD, GO_OFF and GO/JAM_CLOCK), split as a GO's fields are.
    Returns nothing for any other message; the fields of a command that names no cue
    in particular are empty. Texts are cut as decodeMsc() cuts them.
*/
std::optional<MscCue> readNamedCue (const juce::uint8* data, int size);
