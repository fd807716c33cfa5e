/*
 * Runs isHandedOn over a table of raw MIDI messages and compares its answer with the one in each
 * row, then asks once more with a null pointer.
 */
#include "HandedOn.h"

#include <gtest/gtest.h>

#include <vector>

TEST (HandedOn, OnlyMidiShowControlTimecodeAndActiveSensingAreHandedOn)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
        bool handedOn;
    };

    // Several refused rows differ from an accepted one in very little. After 0xf0 0x7f and a
    // device byte, the fourth byte decides: 0x02 is MSC, 0x01 time code, 0x06 Machine Control,
    // which is refused. Time code is split once more by the fifth byte: 0x01, the full frame,
    // passes and 0x02, the user bits, does not.
    const Case cases[] =
    {
        { "a GO",                                   { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0xf7 }, true },
        { "an ALL_OFF to every device",             { 0xf0, 0x7f, 0x7f, 0x02, 0x7f, 0x08, 0xf7 }, true },
        { "the shortest MSC the decoder reads",     { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 }, true },
        { "MSC cut short",                          { 0xf0, 0x7f, 0x01, 0x02, 0xf7 }, false },
        { "an empty SysEx",                         { 0xf0, 0xf7 }, false },
        { "a maker's SysEx",                        { 0xf0, 0x43, 0x10, 0x4c, 0x00, 0x00, 0x7e, 0x00, 0xf7 }, false },
        { "Non-Real Time Universal",                { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 }, false },
        { "MIDI Machine Control",                   { 0xf0, 0x7f, 0x01, 0x06, 0x02, 0xf7 }, false },
        { "a MIDI Time Code full frame",            { 0xf0, 0x7f, 0x7f, 0x01, 0x01, 0x20, 0x00, 0x00, 0x00, 0xf7 }, true },
        { "a MIDI Time Code quarter frame",         { 0xf1, 0x23 }, true },
        { "MIDI Time Code's user bits",             { 0xf0, 0x7f, 0x7f, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf7 }, false },
        { "a song position",                        { 0xf2, 0x10, 0x00 }, false },
        { "a note-on",                              { 0x90, 0x3c, 0x64 }, false },
        { "a clock",                                { 0xf8 }, false },
        { "Active Sensing",                         { 0xfe }, true },
        { "a system reset",                         { 0xff }, false },
        { "Active Sensing with a stray byte",       { 0xfe, 0x00 }, false },
        { "nothing",                                {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isHandedOn (c.bytes.data(), (int) c.bytes.size()), c.handedOn) << c.what;

    // The length claims eight bytes, so a check of the length alone would go on to read through
    // the null pointer.
    EXPECT_FALSE (isHandedOn (nullptr, 8));
}
