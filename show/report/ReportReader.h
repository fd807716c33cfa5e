#pragma once

#include "ShowReport.h"

/** Reads the show log's folder for a report: only the days that the performance asked
    for can span, newest first, until a quiet spell of the performance gap is found
    before it. A year of days costs what the last few do.

    It lists the folder and reads files, and so may wait as long as the disk or a share
    makes it: never call it on a thread that carries or serves messages.
*/
namespace ReportReader
{
    /** The most bytes of messages kept for one report, and of one day read: beyond, the
        oldest are left out and the report says so. */
    constexpr std::size_t maxMessageBytes = 96 * 1024 * 1024;
    constexpr juce::int64 maxDayFileBytes = 256 * 1024 * 1024;

    /** Of a day's alerts file, the last this many bytes are read. */
    constexpr juce::int64 maxAlertsFileBytes = 4 * 1024 * 1024;

    struct Messages
    {
        std::vector<LoggedMessage> messages;
        std::vector<std::string> problems;
        int numDaysRead = 0;

        /** The alerts kept beside the days read, in the files' order. */
        std::vector<ShowLogAlerts::Entry> alerts;
    };

    Messages read (const juce::File& folder, const ReportSettings& settings, const ReportChoices& choices);

    /** Reads and makes the report. */
    ShowReport makeReport (const juce::File& folder, const ReportSettings& settings, const ReportChoices& choices);
}
