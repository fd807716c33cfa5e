#include "MscInfo.h"

namespace
{
    // Cue fields are ASCII by the MIDI standard, but a sender may break the rule:
    // a byte of 0x80 or above is taken as the Latin-1 character of the same value,
    // so it still stands for exactly one character and one byte of the message.
    juce::String makeCueText (const juce::uint8* text, int length)
    {
        auto* chars = reinterpret_cast<const char*> (text);

        if (std::none_of (text, text + length, [] (auto byte) { return byte >= 0x80; }))
            return juce::String::fromUTF8 (chars, length);

        std::string utf8;
        utf8.reserve ((size_t) length * 2);

        for (int i = 0; i < length; ++i)
        {
            const auto byte = text[i];

            if (byte < 0x80)
            {
                utf8 += (char) byte;
            }
            else
            {
                utf8 += (char) (0xc0 | (byte >> 6));
                utf8 += (char) (0x80 | (byte & 0x3f));
            }
        }

        return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    }

    // The length of the text at 'text': up to its first 0x00 byte, at most maxLength bytes.
    int getFieldLength (const juce::uint8* text, int maxLength)
    {
        int length = 0;

        while (length < maxLength && text[length] != 0)
            ++length;

        return length;
    }

    // Only the characters kept are made into text: a field of thousands of bytes costs
    // no more than one at the limit.
    juce::String makeLimitedCueText (const juce::uint8* text, int length)
    {
        if (length <= maxCueTextLength)
            return makeCueText (text, length);

        return makeCueText (text, maxCueTextLength - 1) + juce::String::charToString ((juce::juce_wchar) 0x2026);
    }

    // Cue data is Q_number [00 Q_list [00 Q_path]]. Each field starts one byte after
    // the end of the one before, and the area stops short of the closing F7.
    MscCue readCueFields (const juce::uint8* data, int size, int fieldStart)
    {
        MscCue cue;
        const auto areaSize = size - 1 - fieldStart;

        if (areaSize <= 0)
            return cue;

        const auto numberLength = getFieldLength (data + fieldStart, areaSize);
        cue.number = makeLimitedCueText (data + fieldStart, numberLength);

        const auto listMax = areaSize - (numberLength + 1);

        if (listMax <= 0)
            return cue;

        const auto listStart = fieldStart + numberLength + 1;
        const auto listLength = getFieldLength (data + listStart, listMax);
        cue.list = makeLimitedCueText (data + listStart, listLength);

        const auto pathMax = areaSize - (numberLength + listLength + 2);

        if (pathMax <= 0)
            return cue;

        const auto pathStart = listStart + listLength + 1;
        cue.path = makeLimitedCueText (data + pathStart, getFieldLength (data + pathStart, pathMax));
        return cue;
    }
}

bool isMscMessage (const juce::uint8* data, int size)
{
    return data != nullptr && size >= 6 && data[0] == 0xf0 && data[1] == 0x7f && data[3] == 0x02;
}

juce::String limitCueText (const juce::String& text)
{
    if (text.length() <= maxCueTextLength)
        return text;

    return text.substring (0, maxCueTextLength - 1) + juce::String::charToString ((juce::juce_wchar) 0x2026);
}

std::optional<MscInfo> decodeMsc (const juce::uint8* data, int size)
{
    if (! isMscMessage (data, size))
        return std::nullopt;

    MscInfo info;
    info.deviceId = data[2];
    info.commandFormat = data[4];
    info.command = data[5];

    if (info.command == MscCommand::go)
    {
        auto cue = readCueFields (data, size, 6);
        info.cueNumber = std::move (cue.number);
        info.cueList = std::move (cue.list);
        info.cuePath = std::move (cue.path);
    }

    return info;
}

std::optional<MscCue> readNamedCue (const juce::uint8* data, int size)
{
    if (! isMscMessage (data, size))
        return std::nullopt;

    switch (data[5])
    {
        case MscCommand::go:
        case MscCommand::stop:
        case MscCommand::resume:
        case MscCommand::load:
        case MscCommand::goOff:
        case MscCommand::goJamClock:
            return readCueFields (data, size, 6);

        // Five bytes of time (hours, minutes, seconds, frames, fractions) come first.
        case MscCommand::timedGo:
            return readCueFields (data, size, 11);

        default:
            return std::nullopt;
    }
}
