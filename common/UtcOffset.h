#pragma once

#include <juce_core/juce_core.h>

/** The offset from UTC of local time at that instant, in seconds, as the C library's
    time zone rules give it (the same rules that give the local hours): right on either
    side of a daylight-saving change, where juce::Time::getUTCOffsetSeconds() is an hour
    off for the hours after it. */
int getUtcOffsetSeconds (juce::Time time);

/** An instant as local time, broken down by the C library once, with the offset from
    UTC in force then. */
struct LocalTime
{
    int year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    int utcOffsetSeconds = 0;
};

LocalTime getLocalTime (juce::Time time);
