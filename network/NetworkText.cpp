/*
 * Turns received bytes into valid UTF-8 without ASCII control characters. The end of the text is
 * found first; then one sequence at a time is measured and either copied or replaced. Room is
 * checked before a piece is added, so a character is never cut in two.
 */
#include "NetworkText.h"

#include <string>

namespace
{
    constexpr const char* replacement = "\xef\xbf\xbd";

    // The length of the well-formed UTF-8 sequence at data, or 0 where there is none
    // (overlong forms, surrogates and code points past U+10FFFF are not well-formed).
    std::size_t getSequenceLength (const juce::uint8* data, std::size_t size)
    {
        const auto first = data[0];

        if (first < 0x80)
            return 1;

        std::size_t length = 0;
        // These limits apply to the second byte alone, where overlong forms and surrogates show:
        // ED A0 80 fails because A0 is above 9F.
        juce::uint8 low = 0x80, high = 0xbf;

        if (first >= 0xc2 && first <= 0xdf)         length = 2;
        else if (first == 0xe0)                     { length = 3; low = 0xa0; }
        else if (first == 0xed)                     { length = 3; high = 0x9f; }
        else if (first >= 0xe1 && first <= 0xef)    length = 3;
        else if (first == 0xf0)                     { length = 4; low = 0x90; }
        else if (first == 0xf4)                     { length = 4; high = 0x8f; }
        else if (first >= 0xf1 && first <= 0xf3)    length = 4;
        else                                        return 0;

        // The size is tested first, so a sequence cut off by the end is refused without reading
        // beyond it.
        if (size < length || data[1] < low || data[1] > high)
            return 0;

        for (std::size_t i = 2; i < length; ++i)
            if (data[i] < 0x80 || data[i] > 0xbf)
                return 0;

        return length;
    }
}

juce::String readNetworkText (const juce::uint8* data, std::size_t size, std::size_t maxBytes)
{
    std::size_t end = 0;

    while (end < size && data[end] != 0)
        ++end;

    std::string text;
    std::size_t position = 0;

    while (position < end)
    {
        const auto length = getSequenceLength (data + position, end - position);

        // Invalid: one byte is replaced, and reading goes on from the next.
        const auto* piece = length == 0 || (length == 1 && (data[position] < 0x20 || data[position] == 0x7f))
                                ? replacement : nullptr;
        const auto pieceSize = piece != nullptr ? (std::size_t) 3 : length;

        // The limit counts bytes written, not read: with maxBytes at 4, two invalid bytes give one
        // replacement, as a second would make 6.
        if (text.size() + pieceSize > maxBytes)
            break;

        if (piece != nullptr)
            text.append (piece);
        else
            text.append (reinterpret_cast<const char*> (data + position), length);

        // E2 82 41 gives two replacements and then "A", since 82 cannot start a sequence either.
        position += length == 0 ? 1 : length;
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
