#pragma once

#include <juce_core/juce_core.h>

/** The offset from UTC of local time at that instant, in seconds, as the C library's
    time zone rules give it (the same rules that give the local hours): right on either
    side of a daylight-saving change, where juce::Time::getUTCOffsetSeconds() is an hour
    off for the hours after it. */
int getUtcOffsetSeconds (juce::Time time);
