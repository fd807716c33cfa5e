/*
 * Checks two lookups from a code number to its name against tables of named codes, unnamed codes
 * between and after them, and values such as 0xf7 and -1 that must have no name.
 */
#include "MscNames.h"

#include <gtest/gtest.h>

TEST (MscNames, CommandFormats)
{
    const std::pair<int, const char*> cases[] =
    {
        { 0x00, "Reserved" }, { 0x01, "Lighting" }, { 0x10, "Sound" }, { 0x20, "Machinery" },
        { 0x30, "Video" }, { 0x50, "Process Control" }, { 0x60, "Pyro" }, { 0x7f, "All Types" },
        { 0x02, "" }, { 0x0f, "" }, { 0x11, "" }, { 0x40, "" }, { 0x4f, "" }, { 0x7e, "" },
        { 0x80, "" }, { 0xf7, "" }, { -1, "" }
    };

    // A failed row prints its code and does not end the loop, so one run shows each wrong name at
    // once.
    for (const auto& [code, name] : cases)
        EXPECT_EQ (getCommandFormatName (code), juce::String (name)) << code;
}

TEST (MscNames, Commands)
{
    const std::pair<int, const char*> cases[] =
    {
        { 0x00, "Reserved" }, { 0x01, "Go" }, { 0x02, "Stop" }, { 0x03, "Resume" },
        { 0x04, "Timed Go" }, { 0x05, "Load" }, { 0x06, "Set" }, { 0x07, "Fire" },
        { 0x08, "All Off" }, { 0x09, "Restore" }, { 0x0a, "Reset" }, { 0x0b, "Go Off" },
        { 0x0c, "" }, { 0x10, "" }, { 0x7f, "" }, { 0xf7, "" }, { -1, "" }
    };

    for (const auto& [code, name] : cases)
        EXPECT_EQ (getCommandName (code), juce::String (name)) << code;
}
