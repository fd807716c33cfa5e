#pragma once

#include "ShowLogReader.h"
#include "ShownMessage.h"

#include <optional>
#include <string>
#include <vector>

/** Which performance of the show log the alerts compare with (--reference WHEN).

    A performance is a stretch of the log without a quiet spell longer than a gap (45
    minutes unless told otherwise); the show report finds them the same way, and this
    is the one place that would ask it instead.
*/
namespace ReferencePerformance
{
    constexpr juce::int64 defaultGapMs = 45 * 60 * 1000;

    /** An ISO 8601 date (2026-01-01), or a date and time with or without its offset
        from UTC (2026-01-01T19:32, 2026-01-01 19:32:05, 2026-01-01T19:32+01:00, ...Z).
        A time without an offset is local. */
    struct When
    {
        int year = 0, month = 0, day = 0;   // as written: the local date where no offset is given
        std::optional<juce::Time> instant;

        static std::optional<When> parse (const std::string& text, std::string& reason);

        /** The local date it names, as the log's files are named: 2026-01-01 */
        juce::String getDate() const;
    };

    /** The rows (oldest first) of the performance that contains the instant, or else
        the last performance that began on the date; nothing where there is none. */
    std::vector<ShownMessage> pick (const std::vector<ShownMessage>& rows, const When& when, juce::int64 gapMs = defaultGapMs);

    /** How the crew view names a performance: "Fri 1 Jan 19:32", by its first row. */
    juce::String describe (const std::vector<ShownMessage>& rows);

    struct Found
    {
        std::vector<ShownMessage> rows;

        /** Why there is none: names the folder and the time. */
        std::string problem;

        /** Whether the folder did not answer in time: worth trying again later, where a
            log without the performance is not. */
        bool notAnswering = false;
    };

    /** How long each piece of the reference may take: a share that answers at all
        answers far sooner. */
    constexpr std::chrono::milliseconds defaultPatience { 2000 };

    /** The most of each day's file that is read: a day of a busy show is far below. */
    constexpr juce::int64 maxDayBytes = 64 * 1024 * 1024;

    /** Reads the days of the log around WHEN (the day before, for a performance past
        midnight, and the day after) through the reader, piece by piece, each by its
        deadline (patience after it is asked), and picks the performance. A folder that
        stops answering holds the caller no longer than that; never called on a thread
        that carries messages. */
    Found read (ShowLogReader& reader, const When& when, std::chrono::milliseconds patience,
                juce::int64 gapMs = defaultGapMs);
}
