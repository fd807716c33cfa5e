#pragma once

#include "ShownMessage.h"

#include <string_view>
#include <vector>

/** The show log's folder: one file a local calendar day, named YYYY-MM-DD.csv. */
namespace ShowLogFolder
{
    /** Where the log goes unless told otherwise: where each system keeps an
        application's logs. */
    juce::File getDefault();

    /** The name of the day's file for a local time: 2026-12-16.csv */
    juce::String getFileName (juce::Time time);

    /** Whether a name is that of a day's file, and so nothing else: no folder, no
        other extension, no other characters. */
    bool isDayFileName (std::string_view name);

    struct Day
    {
        juce::String fileName;
        juce::int64 size = 0;
    };

    /** The days that have files, newest first; with their sizes where asked, or else
        with those names only, whatever they are (a reader finds out on opening). */
    std::vector<Day> listDays (const juce::File& folder, bool withSizes = true);

    /** The newest messages of the log, up to maxCount, oldest first, read from the ends
        of the files of the newest days (no more of them than it takes). Lines that are
        not the log's own are passed over. */
    std::vector<ShownMessage> readNewest (const juce::File& folder, std::size_t maxCount);
}
