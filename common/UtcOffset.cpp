/*
 * Breaks an instant down into local time together with its offset from UTC.
 */
#include "UtcOffset.h"

#include <ctime>

#if JUCE_WINDOWS
namespace
{
    // Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
    juce::int64 daysFromCivil (juce::int64 year, int month, int day)
    {
        // Years are counted from March, which puts the leap day last; January and February belong
        // to the year before.
        year -= month <= 2 ? 1 : 0;
        const auto era = (year >= 0 ? year : year - 399) / 400;
        const auto yearOfEra = year - era * 400;
        const auto dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        // For 1970-01-01, era 4 and day 135080 of it give 584388 + 135080 - 719468 = 0.
        return era * 146097 + dayOfEra - 719468;
    }

    juce::int64 toSeconds (const std::tm& t)
    {
        return daysFromCivil (t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    }
}
#endif

LocalTime getLocalTime (juce::Time time)
{
    const auto ms = time.toMilliseconds();
    // Rounds down before 1970 too: -1 ms gives second -1, which leaves 999 as the milliseconds
    // below.
    const auto seconds = (std::time_t) (ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm local {};
    LocalTime result;

   #if JUCE_WINDOWS
    // Windows' C library has no tm_gmtoff: local time less UTC, both broken down by it.
    // Its localtime and gmtime keep their results per thread.
    const auto* localResult = std::localtime (&seconds);

    if (localResult == nullptr)
        return result;

    // Copied before gmtime is called, because it may reuse the same per-thread buffer.
    local = *localResult;
    const auto* utc = std::gmtime (&seconds);
    // Counting whole dates keeps the difference right where local time and UTC fall on different
    // days.
    result.utcOffsetSeconds = utc != nullptr ? (int) (toSeconds (local) - toSeconds (*utc)) : 0;
   #else
    if (localtime_r (&seconds, &local) == nullptr)
        return result;

    result.utcOffsetSeconds = (int) local.tm_gmtoff;
   #endif

    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hours = local.tm_hour;
    result.minutes = local.tm_min;
    result.seconds = local.tm_sec;
    result.milliseconds = (int) (ms - (juce::int64) seconds * 1000);
    return result;
}

int getUtcOffsetSeconds (juce::Time time)
{
    return getLocalTime (time).utcOffsetSeconds;
}
