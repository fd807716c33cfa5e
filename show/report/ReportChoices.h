#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** How quiet spells in the show log divide it (the monitor's and the decode tool's
    --performance-gap, --interval-gap and --hold-gap, in minutes). */
struct ReportSettings
{
    /** A quiet spell this long or longer ends a performance. */
    double performanceGapMinutes = 45.0;

    /** Within a performance, a quiet spell this long or longer ends an act. */
    double intervalGapMinutes = 5.0;

    /** Within an act, a quiet spell longer than this is listed as a pause. */
    double holdGapMinutes = 3.0;

    juce::int64 getPerformanceGapMs() const noexcept    { return (juce::int64) (performanceGapMinutes * 60000.0); }
    juce::int64 getIntervalGapMs() const noexcept       { return (juce::int64) (intervalGapMinutes * 60000.0); }
    juce::int64 getHoldGapMs() const noexcept           { return (juce::int64) (holdGapMinutes * 60000.0); }
};

/** A message named in the report's address: by its id (the log's Id column) or by its
    time, ISO 8601. */
struct MessageRef
{
    std::optional<std::uint64_t> id;
    juce::int64 time = 0;

    /** Digits are an id; anything else must be an ISO 8601 time. A '+' that a form sent
        as a blank is read as the '+' of the offset. */
    static std::optional<MessageRef> parse (std::string_view text);
};

/** The stage manager's corrections, as the report's address holds them: the server
    keeps nothing, so a kept or sent link, or a reload, gives the same report.

    from and to mark the performance's first and last messages. The others apply in the
    order the address gives them, each to the acts as the ones before it left them:
    up=X moves the up of the act holding X, or of the next act, to X; down=X the down of
    the act holding X, or of the one before, to X; split=X starts a new act at X;
    merge=N makes act N and the next one act.
*/
struct ReportChoices
{
    std::optional<MessageRef> from, to;

    struct Edit
    {
        enum class Kind { up, down, split, merge };
        Kind kind = Kind::up;
        MessageRef at;
        int act = 0;

        /** As it stood in the address, to be named where it could not be applied. */
        std::string text;
    };

    std::vector<Edit> edits;

    /** What could not be read, one line each: "from=yesterday: not an id or an ISO 8601 time". */
    std::vector<std::string> problems;

    /** The choices in a query string (from=...&up=...), as a browser sends them. Other
        names are passed over; at most maxEdits edits are taken. */
    static ReportChoices parse (std::string_view query);

    static constexpr std::size_t maxEdits = 64;
};

namespace ReportQuery
{
    /** Percent-decodes a query string's name or value; '+' is a blank, as forms send it. */
    std::string decode (std::string_view text);

    /** Percent-encodes a value for an address: ISO times keep their digits, the '+' of
        an offset is %2B. */
    std::string encode (std::string_view text);
}
