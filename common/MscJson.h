#pragma once

#include "MscInfo.h"

#include <string>

/** A text as a JSON string, quotes included. */
std::string toJsonString (const juce::String& text);

/** Local time of day to the millisecond: 21:43:07.512 */
juce::String formatTimeOfDay (juce::Time time);

/** ISO 8601 in local time, with its offset from UTC always as a number:
    2026-12-15T21:43:07.512+01:00 */
juce::String formatIsoTime (juce::Time time);

/** The members of the JSON object that describes one MSC message, without the braces,
    so that a caller can add its own: "deviceId":1,"commandFormat":1,...,"cuePath":"" */
std::string formatMscJsonMembers (const MscInfo& msc);

/** The cue that a command names (see readNamedCue()), as a JSON object:
    {"number":"5","list":"2","path":""} */
std::string formatNamedCueJson (const MscCue& cue);
