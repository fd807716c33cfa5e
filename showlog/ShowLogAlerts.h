#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** The alerts that the show log keeps beside each day's messages, in a file of their
    own (YYYY-MM-DD.alerts.csv), so that a day's file keeps the columns that every
    spreadsheet and reader of it expects, and the show report can list what went wrong.

    Columns: the local time with its offset from UTC, the kind (skipped, not-followed,
    input-gone), the department's key, the cue, the source and the sentence; quoted as
    the day's file is.
*/
namespace ShowLogAlerts
{
    struct Entry
    {
        juce::Time time;
        std::string kind;
        juce::String department, cue, source, text;

        /** Near what the entry holds, for the writer's bound in bytes. */
        std::size_t getNumBytes() const;
    };

    /** The header row, line end included. */
    const std::string& getHeader();

    /** The entry's line, line end included. */
    std::string formatLine (const Entry& entry);

    /** The entry that a record describes, or nothing for the header or a damaged line. */
    std::optional<Entry> readRecord (const std::vector<std::string>& fields);

    /** The alerts of a file's text, oldest first as written. */
    std::vector<Entry> read (std::string_view text);

    /** The name of the day's alerts file for a local time: 2026-12-16.alerts.csv */
    juce::String getFileName (juce::Time time);

    /** The alerts file beside a day's file: 2026-12-16.csv gives 2026-12-16.alerts.csv. */
    juce::String getFileNameBeside (const juce::String& dayFileName);

    /** Whether a name is that of a day's alerts file, and so nothing else. */
    bool isFileName (std::string_view name);
}
