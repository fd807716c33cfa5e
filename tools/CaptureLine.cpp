/*
 * Turns one line of a text capture into MIDI bytes. parseCaptureLine cuts off the comment, then
 * tells an aseqdump event, an aseqdump header and plain hex apart, in that order, since the first
 * two would otherwise fail as hex. Bytes reach the caller's vector through parseHexBytes, which
 * adds either all of a line's bytes or none.
 */
#include "CaptureLine.h"

namespace
{
    bool isBlank (char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == ',';
    }

    bool isDigit (char c)
    {
        return c >= '0' && c <= '9';
    }

    int getHexValue (char c)
    {
        // The cast by way of unsigned char keeps a byte of 80 or above, negative where char is
        // signed, from turning into a huge character code.
        return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c);
    }

    size_t skipSpaces (std::string_view line, size_t i)
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;

        return i;
    }

    bool startsWith (std::string_view text, std::string_view prefix)
    {
        return text.substr (0, prefix.size()) == prefix;
    }

    // aseqdump starts each event line with its source, client:port, then the event's name.
    // Returns where the event's name starts, or nothing for a line of another form.
    std::optional<size_t> findAseqdumpEvent (std::string_view line)
    {
        auto i = skipSpaces (line, 0);
        const auto digitsFrom = [&] { const auto start = i; while (i < line.size() && isDigit (line[i])) ++i; return i > start; };

        // With "20:0   System exclusive", digits, colon and digits leave i at 4 and the result is
        // 7; "20 0" fails at the colon and is read as hex.
        if (! digitsFrom() || i >= line.size() || line[i++] != ':' || ! digitsFrom())
            return {};

        if (i >= line.size() || (line[i] != ' ' && line[i] != '\t'))
            return {};

        return skipSpaces (line, i);
    }

    bool isAseqdumpHeader (std::string_view line)
    {
        const auto text = line.substr (skipSpaces (line, 0));
        return startsWith (text, "Source ") || startsWith (text, "Waiting for data");
    }

    std::optional<CaptureLineError> parseHexBytes (std::string_view line, size_t from, std::vector<juce::uint8>& bytes)
    {
        // Filled apart from bytes, so that a bad token late in the line leaves the caller's vector
        // untouched.
        std::vector<juce::uint8> parsed;

        for (auto i = from; i < line.size();)
        {
            if (isBlank (line[i]))
            {
                ++i;
                continue;
            }

            auto end = i;

            while (end < line.size() && ! isBlank (line[end]))
                ++end;

            const auto token = line.substr (i, end - i);
            auto digits = token;

            if (startsWith (digits, "0x") || startsWith (digits, "0X"))
                digits.remove_prefix (2);

            // F07F01 has six digits and gives F0, 7F, 01; an odd count such as F07, or 0x alone,
            // is refused whole.
            const auto isHex = ! digits.empty() && digits.size() % 2 == 0
                                 && std::all_of (digits.begin(), digits.end(), [] (char c) { return getHexValue (c) >= 0; });

            if (! isHex)
                return CaptureLineError { (int) i + 1, std::string (token) };

            for (size_t d = 0; d < digits.size(); d += 2)
                parsed.push_back ((juce::uint8) (getHexValue (digits[d]) * 16 + getHexValue (digits[d + 1])));

            i = end;
        }

        bytes.insert (bytes.end(), parsed.begin(), parsed.end());
        return {};
    }
}

std::optional<CaptureLineError> parseCaptureLine (std::string_view line, std::vector<juce::uint8>& bytes)
{
    line = line.substr (0, line.find ('#'));

    if (const auto event = findAseqdumpEvent (line))
    {
        constexpr std::string_view sysex ("System exclusive");

        // Other events return no error as well as no bytes, so the caller does not report them.
        if (line.substr (*event, sysex.size()) != sysex)
            return {};

        return parseHexBytes (line, *event + sysex.size(), bytes);
    }

    if (isAseqdumpHeader (line))
        return {};

    return parseHexBytes (line, 0, bytes);
}
