#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** Where a line of a text capture could not be read: its column (from 1) and the token. */
struct CaptureLineError
{
    int column;
    std::string token;
};

/** Appends the MIDI bytes that one line of a text capture holds.

    The line holds hexadecimal bytes, each token two digits or an even number of them
    written together (F07F01), with an optional 0x, separated by blanks or commas, as
    amidi -d prints them; '#' starts a comment to the end of the line. A line of
    aseqdump's output ("20:0   System exclusive   F0 7F ...") gives the bytes of its
    System Exclusive event; its other events and its header lines give none. Returns
    the first token that is none of these, leaving bytes as they were.
*/
std::optional<CaptureLineError> parseCaptureLine (std::string_view line, std::vector<juce::uint8>& bytes);
