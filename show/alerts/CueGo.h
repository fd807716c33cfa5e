#pragma once

#include "MscDepartment.h"
#include "ShownMessage.h"

#include <optional>

/** A GO of one cue of one department, as the alerts compare them: GO, TIMED_GO and
    GO/JAM_CLOCK that name a cue number. A GO that names none (the next cue, whatever
    it is) says nothing about the order of the cues. */
struct CueGo
{
    MscDepartment department;
    juce::String key, cue, source;
    juce::int64 time = 0;   // milliseconds since 1970, as juce::Time keeps them

    /** The GO that a message is; nothing where it is none. */
    static std::optional<CueGo> of (const ShownMessage& message);
};
