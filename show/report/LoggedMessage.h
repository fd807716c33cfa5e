#pragma once

#include "MscDepartment.h"
#include "ShownMessage.h"

#include <cstdint>

/** What the show report needs of one message of the show log: when it came, its number,
    its command and the cue that it names, in a few dozen bytes. */
struct LoggedMessage
{
    std::uint64_t id = 0;

    /** Milliseconds since 1970, as juce::Time counts them. */
    juce::int64 time = 0;

    int command = 0;

    /** Its list is the cue's list where the command names a cue. */
    MscDepartment department;
    juce::String cue, path;

    /** A GO or a TIMED_GO: what puts a cue up. */
    bool isGo() const noexcept;

    /** The message as the report sees it; the cue of a STOP or a RESUME is read from its
        bytes, as a GO's is. */
    static LoggedMessage of (const ShownMessage& message);

    /** The bytes it holds, for the report's bound. */
    std::size_t getNumBytes() const;
};
