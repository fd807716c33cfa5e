#include "MscJson.h"
#include "UtcOffset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// Time zones are set through TZ, as the C library reads them; Windows' own zones are not
// named so, and its tests of this run on the systems that are.
#if ! JUCE_WINDOWS
namespace
{
    /** TZ set for the life of a test, and put back after it. */
    struct TimeZone
    {
        explicit TimeZone (const char* zone)
        {
            if (const auto* old = std::getenv ("TZ"))
                previous = old;

            setenv ("TZ", zone, 1);
            tzset();
        }

        ~TimeZone()
        {
            if (previous.has_value())
                setenv ("TZ", previous->c_str(), 1);
            else
                unsetenv ("TZ");

            tzset();
        }

        std::optional<std::string> previous;
    };

    juce::Time utc (int year, int month, int day, int hours, int minutes, int seconds, int milliseconds = 0)
    {
        return juce::Time (year, month - 1, day, hours, minutes, seconds, milliseconds, false);
    }
}

TEST (UtcOffset, EachInstantCarriesTheOffsetInForceThenAcrossBothChangesInBothHemispheres)
{
    struct Case
    {
        const char* zone;
        juce::Time instant;
        const char* expected;
    };

    const Case cases[] =
    {
        // Berlin, spring 2026: at 01:00 UTC, 02:00 local becomes 03:00.
        { "Europe/Berlin",      utc (2026, 3, 29, 0, 59, 59),        "2026-03-29T01:59:59.000+01:00" },
        { "Europe/Berlin",      utc (2026, 3, 29, 1, 0, 0),          "2026-03-29T03:00:00.000+02:00" },
        { "Europe/Berlin",      utc (2026, 3, 29, 1, 30, 2, 228),    "2026-03-29T03:30:02.228+02:00" },
        { "Europe/Berlin",      utc (2026, 3, 29, 2, 30, 0),         "2026-03-29T04:30:00.000+02:00" },
        // Berlin, autumn: at 01:00 UTC, 03:00 local becomes 02:00, and 02:30 comes twice.
        { "Europe/Berlin",      utc (2026, 10, 25, 0, 30, 0),        "2026-10-25T02:30:00.000+02:00" },
        { "Europe/Berlin",      utc (2026, 10, 25, 1, 30, 0),        "2026-10-25T02:30:00.000+01:00" },
        { "Europe/Berlin",      utc (2026, 12, 17, 12, 0, 0),        "2026-12-17T13:00:00.000+01:00" },
        // New York: spring at 07:00 UTC, autumn at 06:00 UTC.
        { "America/New_York",   utc (2026, 3, 8, 6, 59, 0),          "2026-03-08T01:59:00.000-05:00" },
        { "America/New_York",   utc (2026, 3, 8, 7, 0, 0),           "2026-03-08T03:00:00.000-04:00" },
        { "America/New_York",   utc (2026, 3, 8, 8, 15, 0),          "2026-03-08T04:15:00.000-04:00" },
        { "America/New_York",   utc (2026, 11, 1, 5, 30, 0),         "2026-11-01T01:30:00.000-04:00" },
        { "America/New_York",   utc (2026, 11, 1, 6, 30, 0),         "2026-11-01T01:30:00.000-05:00" },
        // Sydney, the other hemisphere: summer time ends in April and begins in October.
        { "Australia/Sydney",   utc (2026, 4, 4, 15, 30, 0),         "2026-04-05T02:30:00.000+11:00" },
        { "Australia/Sydney",   utc (2026, 4, 4, 16, 30, 0),         "2026-04-05T02:30:00.000+10:00" },
        { "Australia/Sydney",   utc (2026, 10, 3, 15, 30, 0),        "2026-10-04T01:30:00.000+10:00" },
        { "Australia/Sydney",   utc (2026, 10, 3, 16, 30, 0),        "2026-10-04T03:30:00.000+11:00" },
        { "Australia/Sydney",   utc (2026, 10, 3, 17, 30, 0),        "2026-10-04T04:30:00.000+11:00" },
        // Half an hour, and west of Greenwich without a change.
        { "Asia/Kolkata",       utc (2026, 6, 1, 0, 0, 0),           "2026-06-01T05:30:00.000+05:30" },
        { "UTC",                utc (2026, 6, 1, 0, 0, 0),           "2026-06-01T00:00:00.000+00:00" },
    };

    for (const auto& c : cases)
    {
        const TimeZone zone (c.zone);
        EXPECT_EQ (formatIsoTime (c.instant), c.expected) << c.zone;

        // And it reads back as the same instant.
        EXPECT_EQ (juce::Time::fromISO8601 (c.expected), c.instant) << c.expected;
    }
}
#endif
