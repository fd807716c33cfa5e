#pragma once

#include "LoggedMessage.h"
#include "ReportChoices.h"
#include "ShowLogAlerts.h"

#include <vector>

/** One performance of the show log, as the stage manager's report gives it.

    A performance is a stretch of traffic without a quiet spell of the performance gap;
    within it, quiet spells of the interval gap separate acts. An act goes up with its
    first GO and comes down with its last message. A short stretch (fewer than 5
    messages, or under 5 minutes) before the first act is the preshow; one that stands
    alone is no performance. Across a restart of the program (the ids jump to the new
    run's start, in microseconds) only the quiet after the start is known to be quiet, so
    a restart in an act makes no interval.

    Holds are STOPs followed, for the same department in the same act, by a RESUME or a
    GO; pauses are quiet spells inside an act longer than the hold gap. Every time is
    milliseconds since 1970.
*/
struct ShowReport
{
    struct Moment
    {
        std::uint64_t id = 0;
        juce::int64 time = 0;
        juce::String cue;
        juce::String departmentName;
    };

    struct Act
    {
        Moment up, down;
        juce::int64 getMs() const noexcept   { return down.time - up.time; }
    };

    struct Interval
    {
        juce::int64 start = 0, end = 0;
    };

    struct Hold
    {
        MscDepartment department;
        juce::String cue;
        std::uint64_t stopId = 0;
        juce::int64 start = 0, end = 0;
        int act = 0;
    };

    struct Pause
    {
        Moment before, after;
        int act = 0;

        /** The program was started again within it: the log cannot say it was quiet. */
        bool restart = false;
    };

    struct Department
    {
        MscDepartment department;
        int gos = 0;

        /** GOs of the same cue again within a second (a network that sends each twice,
            a double press), counted once in gos. */
        int repeats = 0;
        juce::String firstCue, lastCue;
        std::vector<juce::String> stopped;
    };

    /** A performance of the log, as a link to its report. */
    struct Span
    {
        Moment first, last;
        std::size_t numMessages = 0;
    };

    /** Whether there is a performance at all. */
    bool found = false;

    /** The performance's first and last message (from and to), and its preshow. */
    Span performance;
    std::optional<Span> preshow;

    std::vector<Act> acts;
    std::vector<Interval> intervals;
    std::vector<Hold> holds;
    std::vector<Pause> pauses;

    /** In the order a department board shows them. */
    std::vector<Department> departments;

    /** The alerts the show log kept from the performance's first message (its preshow's,
        where it has one) to a minute after its last, oldest first: what a linked cue
        missed or an input that fell silent at the end says shortly after. */
    std::vector<ShowLogAlerts::Entry> alerts;

    /** The most alerts listed: a performance with more has them cut at the end, said. */
    static constexpr std::size_t maxAlerts = 2000;

    /** Every performance of the messages given, oldest first; this one among them where
        it is one of them unchanged. */
    std::vector<Span> performances;

    /** The address's choices that could not be applied, and why. */
    std::vector<std::string> problems;

    ReportSettings settings;

    /** The acts' run times together, and the first act's up to the last act's down. */
    juce::int64 getRunMs() const;
    juce::int64 getShowMs() const;

    /** The report of the messages (oldest first, as the log holds them). */
    static ShowReport make (const std::vector<LoggedMessage>& messages, const ReportSettings& settings,
                            const ReportChoices& choices);

    /** Keeps those of the alerts (in any order) that belong to the performance found. */
    void addAlerts (const std::vector<ShowLogAlerts::Entry>& logged);
};
