/*
 * Turns alerts into CSV lines and back, and names the files that hold them. Writing and reading
 * mirror each other: formatLine quotes the free texts through ShowLogCsv, and read splits a file's
 * text with its parser, then hands each record to readRecord, which takes the formula marks off
 * again.
 */
#include "ShowLogAlerts.h"
#include "MscJson.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"

namespace
{
    constexpr std::size_t numColumns = 6;
    constexpr std::string_view suffix = ".alerts.csv";

    std::string field (const juce::String& text)
    {
        return ShowLogCsv::formatField (text.toStdString());
    }

    juce::String text (const std::string& cell)
    {
        return juce::String::fromUTF8 (ShowLogCsv::readField (cell).c_str());
    }
}

std::size_t ShowLogAlerts::Entry::getNumBytes() const
{
    return sizeof (Entry) + kind.size() + (std::size_t) (department.getNumBytesAsUTF8() + cue.getNumBytesAsUTF8()
                                                         + source.getNumBytesAsUTF8() + text.getNumBytesAsUTF8());
}

const std::string& ShowLogAlerts::getHeader()
{
    static const std::string header = "Time,Kind,Department,Cue,Source,Text\r\n";
    return header;
}

std::string ShowLogAlerts::formatLine (const Entry& entry)
{
    // A kind is a word of the program's own: plain letters and dashes, no quotes needed.
    std::string kind;

    // At least one character must pass this filter, as readRecord refuses an empty kind.
    for (const auto c : entry.kind)
        if ((c >= 'a' && c <= 'z') || c == '-')
            kind += c;

    return formatIsoTime (entry.time).toStdString() + ',' + kind + ',' + field (entry.department) + ',' + field (entry.cue)
         + ',' + field (entry.source) + ',' + field (entry.text) + "\r\n";
}

std::optional<ShowLogAlerts::Entry> ShowLogAlerts::readRecord (const std::vector<std::string>& fields)
{
    if (fields.size() != numColumns || fields[1].empty())
        return std::nullopt;

    Entry entry;
    entry.time = juce::Time::fromISO8601 (juce::String (fields[0]));

    // The header has six fields too and is refused here: "Time" is no ISO 8601 time, for which
    // JUCE gives the default Time.
    if (entry.time == juce::Time())
        return std::nullopt;

    entry.kind = fields[1];
    entry.department = text (fields[2]);
    entry.cue = text (fields[3]);
    entry.source = text (fields[4]);
    entry.text = text (fields[5]);
    return entry;
}

std::vector<ShowLogAlerts::Entry> ShowLogAlerts::read (std::string_view text)
{
    std::vector<Entry> entries;

    for (const auto& record : ShowLogCsv::parse (text))
        if (auto entry = readRecord (record))
            entries.push_back (std::move (*entry));

    return entries;
}

juce::String ShowLogAlerts::getFileName (juce::Time time)
{
    // data() ends in a null only because suffix views a whole literal.
    return time.formatted ("%Y-%m-%d") + juce::String (suffix.data());
}

juce::String ShowLogAlerts::getFileNameBeside (const juce::String& dayFileName)
{
    return dayFileName.upToLastOccurrenceOf (".csv", false, false) + juce::String (suffix.data());
}

bool ShowLogAlerts::isFileName (std::string_view name)
{
    // The length test comes first because the subtraction would wrap for a shorter name. Of the 21
    // characters of 2026-12-16.alerts.csv, the last 11 are the suffix; the first 10 go on as
    // 2026-12-16.csv.
    return name.size() > suffix.size() && name.substr (name.size() - suffix.size()) == suffix
        && ShowLogFolder::isDayFileName (std::string (name.substr (0, name.size() - suffix.size())) + ".csv");
}
