/*
 * Turns a written date or time into a When, loads the log rows around it and cuts out the one
 * performance it means. parse gives a calendar date and, where a time was written, an instant.
 * read fetches three day files, sorts their rows and hands them to pick, which splits them at
 * quiet spells and chooses by the instant first, then by the date. No state is kept between calls.
 */
#include "ReferencePerformance.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"
#include "MscJson.h"

#include <algorithm>
#include <regex>

std::optional<ReferencePerformance::When> ReferencePerformance::When::parse (const std::string& text, std::string& reason)
{
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 up to three digits of the fraction, 8 the
    // offset. Further fraction digits are matched and dropped; an offset needs a time before it.
    static const std::regex pattern (R"((\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,3})\d*)?)?(Z|[+-]\d{2}(?::?\d{2})?)?)?)");
    std::smatch match;

    if (! std::regex_match (text, match, pattern))
    {
        reason = "not an ISO 8601 date or date and time (2026-01-01, 2026-01-01T19:32, 2026-01-01T19:32+01:00): " + text;
        return {};
    }

    const auto number = [&match] (int i) { return match[i].matched ? std::stoi (match[i].str()) : 0; };

    When when;
    when.year = number (1);
    when.month = number (2);
    when.day = number (3);

    const auto hours = number (4), minutes = number (5), seconds = number (6);
    auto milliseconds = number (7);

    // The fraction is padded to three digits: ".5" is read as 5, then becomes 50, then 500 ms.
    if (match[7].matched)
        for (auto i = match[7].length(); i < 3; ++i)
            milliseconds *= 10;

    if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || hours > 23 || minutes > 59 || seconds > 60)
    {
        reason = "no such date or time: " + text;
        return {};
    }

    // A date alone leaves the instant unset, so pick goes by the date only.
    if (! match[4].matched)
        return when;

    if (! match[8].matched)
    {
        when.instant = juce::Time (when.year, when.month - 1, when.day, hours, minutes, seconds, milliseconds, true);
        return when;
    }

    auto offsetMinutes = 0;
    const auto offset = match[8].str();

    if (offset != "Z")
    {
        // Without its colon the offset is two digits of hours and maybe two of minutes: "+05:30"
        // gives "0530", so 5 * 60 + 30 = 330. For "+05" the second part is empty and counts as 0.
        const auto digits = juce::String (offset.substr (1)).removeCharacters (":");
        offsetMinutes = digits.substring (0, 2).getIntValue() * 60 + digits.substring (2).getIntValue();

        if (offset[0] == '-')
            offsetMinutes = -offsetMinutes;
    }

    // The fields are read as UTC first, then the offset is taken off: 19:32+01:00 is 18:32 UTC.
    when.instant = juce::Time (when.year, when.month - 1, when.day, hours, minutes, seconds, milliseconds, false)
                 - juce::RelativeTime::minutes (offsetMinutes);

    // The date is the local one of that instant, as the log's files are named.
    const auto local = *when.instant;
    when.year = local.getYear();
    when.month = local.getMonth() + 1;
    when.day = local.getDayOfMonth();
    return when;
}

juce::String ReferencePerformance::When::getDate() const
{
    return juce::String (year).paddedLeft ('0', 4) + "-" + juce::String (month).paddedLeft ('0', 2) + "-" + juce::String (day).paddedLeft ('0', 2);
}

std::vector<ShownMessage> ReferencePerformance::pick (const std::vector<ShownMessage>& rows, const When& when, juce::int64 gapMs)
{
    // Each performance as [first, end) in rows.
    std::vector<std::pair<std::size_t, std::size_t>> performances;

    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        // A spell of exactly gapMs does not split; only a longer one does. Rows must be oldest
        // first for the differences to mean anything.
        if (i == 0 || rows[i].arrival.toMilliseconds() - rows[i - 1].arrival.toMilliseconds() > gapMs)
            performances.push_back ({ i, i + 1 });
        else
            performances.back().second = i + 1;
    }

    const auto take = [&rows] (std::pair<std::size_t, std::size_t> range)
    {
        return std::vector<ShownMessage> (rows.begin() + (std::ptrdiff_t) range.first, rows.begin() + (std::ptrdiff_t) range.second);
    };

    if (when.instant.has_value())
        for (const auto& range : performances)
            if (rows[range.first].arrival <= *when.instant && *when.instant <= rows[range.second - 1].arrival)
                return take (range);

    // Searched from the end, so of an afternoon and an evening show on one date the evening one is
    // taken. The first row's date decides: a show from 23:00 to 01:00 belongs to the day it began.
    // An instant that fell in a quiet spell ends up here too.
    for (auto range = performances.rbegin(); range != performances.rend(); ++range)
        if (ShowLogFolder::getFileName (rows[range->first].arrival) == when.getDate() + ".csv")
            return take (*range);

    return {};
}

juce::String ReferencePerformance::describe (const std::vector<ShownMessage>& rows)
{
    if (rows.empty())
        return {};

    const auto first = rows.front().arrival;
    return first.getWeekdayName (true) + " " + juce::String (first.getDayOfMonth()) + " " + first.getMonthName (true) + " "
         + juce::String (first.getHours()).paddedLeft ('0', 2) + ":" + juce::String (first.getMinutes()).paddedLeft ('0', 2);
}

ReferencePerformance::Found ReferencePerformance::read (ShowLogReader& reader, const When& when, std::chrono::milliseconds patience,
                                                        juce::int64 gapMs)
{
    // From noon, a step of 24 hours lands in the neighbouring day even where the clocks change by
    // an hour in between.
    const auto noon = juce::Time (when.year, when.month - 1, when.day, 12, 0, 0, 0, true);
    const auto folderName = reader.getFolder().getFullPathName().toStdString();
    std::vector<ShownMessage> rows;
    Found found;

    for (const auto dayOffset : { -1, 0, 1 })
    {
        const auto fileName = ShowLogFolder::getFileName (noon + juce::RelativeTime::days (dayOffset));
        std::string text;

        for (;;)
        {
            std::string reason;
            // Each piece starts where the bytes so far end and gets its own deadline, so patience
            // bounds one piece, not the whole read.
            const auto piece = reader.read (fileName, (juce::int64) text.size(), ShowLogReader::maxPieceBytes, false,
                                            ShowLogReader::Clock::now() + patience, reason);

            if (! piece.has_value())
            {
                found.problem = "the show log " + folderName + " did not answer (" + fileName.toStdString() + ": " + reason
                              + "); the reference is read again later";
                // One piece without an answer ends the whole read; rows already loaded from other
                // days are not returned.
                found.notAnswering = true;
                return found;
            }

            if (! piece->found || piece->bytes.empty())
                break;

            text += piece->bytes;

            if ((juce::int64) text.size() >= std::min (piece->fileSize, maxDayBytes))
                break;
        }

        // A line cut by the bound is no record of the log's.
        if (const auto lastLine = text.rfind ('\n'); lastLine != std::string::npos)
            text.resize (lastLine + 1);

        for (const auto& record : ShowLogCsv::parse (text))
            if (auto message = ShowLogCsv::readRecord (record))
                rows.push_back (std::move (*message));
    }

    // pick needs the rows by arrival; the stable sort leaves rows of the same arrival in the order
    // they were read.
    std::stable_sort (rows.begin(), rows.end(), [] (const ShownMessage& a, const ShownMessage& b) { return a.arrival < b.arrival; });

    found.rows = pick (rows, when, gapMs);

    if (found.rows.empty())
        found.problem = "the show log " + folderName + " has no performance "
                      + (when.instant.has_value() ? "at " + formatIsoTime (*when.instant).toStdString() : "on " + when.getDate().toStdString());

    return found;
}
