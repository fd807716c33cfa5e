#pragma once

#include "MscInfo.h"

#include <cstdint>
#include <vector>

/** One MSC message as the monitor showed it: what it said, when and where it came
    from, its bytes, the timecode at its arrival, and the number under which the crew view and the show log know it. */
struct ShownMessage
{
    MscInfo msc;

    /** The local time at which it arrived. */
    juce::Time arrival;

    /** The MIDI input's name or the sender's address; empty where it is not known. */
    juce::String source;

    /** The System Exclusive message, F0 to F7. */
    std::vector<juce::uint8> bytes;

    /** Grows by one with each message, and never repeats from one run to the next. */
    std::uint64_t id = 0;

    /** Where the timecode shown was as it arrived (01:00:10:05), where it was running
        then; empty else. */
    juce::String timecode = {};
};
