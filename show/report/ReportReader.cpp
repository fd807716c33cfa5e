/*
 * Gathers the messages and alerts that one report needs from a folder with a file for each day,
 * and hands them on to be made into the report. It works from the newest day back, puts each older
 * day's messages in front of those it has, and stops once the performance asked for cannot start
 * any earlier or too much has been read. A file that cannot be read becomes a problem in the
 * report and does not end the reading. The messages are sorted by time at the end, as the search
 * in ShowReport needs.
 */
#include "ReportReader.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"

#include <algorithm>

namespace
{
    // A nominal day for rough margins only. A local day can last 23 or 25 hours where the clocks
    // change, so midnights come from getDayStart.
    constexpr juce::int64 dayMs = 24 * 60 * 60 * 1000;

    /** Local midnight at the start of a day's file's day, or nothing for another name. */
    std::optional<juce::int64> getDayStart (const juce::String& fileName, int daysLater = 0)
    {
        if (! ShowLogFolder::isDayFileName (fileName.toStdString()))
            return std::nullopt;

        // The month goes in from 0, hence the - 1. The days added may run past the month's end:
        // the 31st and one more is day 32, which the C library's calendar turns into the 1st of
        // the next month.
        return juce::Time (fileName.substring (0, 4).getIntValue(), fileName.substring (5, 7).getIntValue() - 1,
                           fileName.substring (8, 10).getIntValue() + daysLater, 0, 0, 0, 0, true).toMilliseconds();
    }

    // One day's messages in the file's order. A failure adds a problem that names the file and
    // gives no messages, so the caller goes on with the other days.
    std::vector<LoggedMessage> readDay (const juce::File& file, std::vector<std::string>& problems)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
        {
            problems.push_back (file.getFileName().toStdString() + ": " + in.getStatus().getErrorMessage().toStdString());
            return {};
        }

        // Of a day larger than any show makes, the end, from its first whole line.
        const auto size = in.getTotalLength();
        // The whole file up to the limit, else its last part: a file of 300 MiB is read from 44
        // MiB on.
        const auto start = std::max<juce::int64> (0, size - ReportReader::maxDayFileBytes);
        std::string text ((std::size_t) (size - start), '\0');

        // A read that comes up short fails the whole day, since the rest of the buffer would still
        // be zeros. The cast to int holds because the limit, 256 MiB, is far below what an int can
        // count to.
        if (! in.setPosition (start) || in.read (text.data(), (int) text.size()) != (int) text.size())
        {
            problems.push_back (file.getFileName().toStdString() + ": could not be read");
            return {};
        }

        std::string_view view (text);

        // The start is a count of bytes and can fall inside a record, whose tail would otherwise
        // be parsed as a record of its own.
        if (start > 0)
        {
            problems.push_back (file.getFileName().toStdString() + ": only its last " + juce::File::descriptionOfSizeInBytes (ReportReader::maxDayFileBytes).toStdString() + " read");
            view.remove_prefix (std::min (view.size(), view.find ("\r\n") + 2));
        }

        std::vector<LoggedMessage> messages;

        // Records that do not read as a message are passed over without a problem.
        for (const auto& record : ShowLogCsv::parse (view))
            if (const auto message = ShowLogCsv::readRecord (record))
                messages.push_back (LoggedMessage::of (*message));

        return messages;
    }

    // The day's alerts, where it has a file of them: a day without any has none.
    std::vector<ShowLogAlerts::Entry> readAlerts (const juce::File& file, std::vector<std::string>& problems)
    {
        if (! file.existsAsFile())
            return {};

        const auto piece = ShowLogFolder::readPiece (file, 0, (std::size_t) ReportReader::maxAlertsFileBytes, true);

        if (! piece.found)
        {
            problems.push_back (file.getFileName().toStdString() + ": could not be read");
            return {};
        }

        std::string_view view (piece.bytes);

        // An offset above zero means the front of the file was left out, so its first line may be
        // only the end of one.
        if (piece.offset > 0)
        {
            problems.push_back (file.getFileName().toStdString() + ": only its last " + juce::File::descriptionOfSizeInBytes (ReportReader::maxAlertsFileBytes).toStdString() + " read");
            view.remove_prefix (std::min (view.size(), view.find ("\r\n") + 2));
        }

        return ShowLogAlerts::read (view);
    }

    /** Where the messages read so far must reach back to, and the last day that can
        hold the performance asked for. */
    struct Window
    {
        std::optional<juce::int64> needTime;
        std::optional<juce::int64> lastTime;
    };

    // Turns the marked ends into times, to choose files by before any message is read. An id of
    // 1700000000000000 means a run begun at 1700000000000 ms, so its message cannot be earlier.
    // The upper bounds are generous: three days after a run's start, one day after a plain time.
    // Without any marks both stay empty.
    Window getWindow (const ReportChoices& choices)
    {
        Window window;

        // A run's first id is its start in microseconds, and its messages come later.
        const auto lowerBound = [] (const MessageRef& ref) { return ref.id.has_value() ? (juce::int64) (*ref.id / 1000) : ref.time; };
        const auto upperBound = [] (const MessageRef& ref) { return ref.id.has_value() ? (juce::int64) (*ref.id / 1000) + 3 * dayMs : ref.time + dayMs; };

        for (const auto* ref : { &choices.from, &choices.to })
        {
            if (! ref->has_value())
                continue;

            // With nothing set yet, value_or gives the end's own bound, so the first end simply
            // sets it and the second can only widen it.
            window.needTime = std::min (window.needTime.value_or (lowerBound (**ref)), lowerBound (**ref));
            window.lastTime = std::max (window.lastTime.value_or (upperBound (**ref)), upperBound (**ref));
        }

        return window;
    }

    // Whether a quiet spell of the gap ends at or before needTime. Later ones say nothing of where
    // the performance starts, so the loop stops there. For messages at 10:00, 18:00 and 19:00 with
    // a gap of 4 hours, a needTime of 19:00 gives true and one of 12:00 false. The messages must
    // be in time order.
    bool hasGapBefore (const std::vector<LoggedMessage>& messages, juce::int64 needTime, juce::int64 gapMs)
    {
        for (std::size_t i = 1; i < messages.size() && messages[i].time <= needTime; ++i)
            if (messages[i].time - messages[i - 1].time >= gapMs)
                return true;

        return false;
    }

    std::size_t getNumBytes (const std::vector<LoggedMessage>& messages)
    {
        std::size_t total = 0;

        for (const auto& message : messages)
            total += message.getNumBytes();

        return total;
    }
}

ReportReader::Messages ReportReader::read (const juce::File& folder, const ReportSettings& settings, const ReportChoices& choices)
{
    Messages result;
    const auto window = getWindow (choices);
    const auto gapMs = settings.getPerformanceGapMs();
    const auto days = ShowLogFolder::listDays (folder, false);
    std::size_t numBytes = 0;

    for (std::size_t d = 0; d < days.size(); ++d)
    {
        const auto dayStart = getDayStart (days[d].fileName);

        // The day begins after anything the marks can mean, so it is passed over unread. The loop
        // goes on, as older days follow.
        if (window.lastTime.has_value() && dayStart.has_value() && *dayStart > *window.lastTime)
            continue;

        auto day = readDay (folder.getChildFile (days[d].fileName), result.problems);
        auto alerts = readAlerts (folder.getChildFile (ShowLogAlerts::getFileNameBeside (days[d].fileName)), result.problems);
        // The alerts pile up with the newest day first; ShowReport::addAlerts puts them in order
        // of time.
        result.alerts.insert (result.alerts.end(), std::make_move_iterator (alerts.begin()), std::make_move_iterator (alerts.end()));
        ++result.numDaysRead;
        numBytes += getNumBytes (day);
        // This day is older than all those read, so what is there goes behind it. That keeps the
        // list in time order for the gap tests below, which look at neighbours and at both ends.
        day.insert (day.end(), std::make_move_iterator (result.messages.begin()), std::make_move_iterator (result.messages.end()));
        result.messages = std::move (day);

        // Both tests below read the first or the last message, so there must be one.
        if (result.messages.empty())
            continue;

        // Tested once the day has been added: the day that passes the limit is kept whole and only
        // older ones are left out.
        if (numBytes > maxMessageBytes)
        {
            result.problems.push_back ("the show log's days before " + days[d].fileName.toStdString() + " are left out: too many messages");
            break;
        }

        // Without marks the newest message is what counts, so the search is for the quiet before
        // the latest traffic.
        const auto needTime = window.needTime.value_or (result.messages.back().time);

        if (hasGapBefore (result.messages, needTime, gapMs))
            break;

        // A day older than the first message by more than the gap, or none at all, is
        // past the start of the performance, unread.
        const auto olderEnd = d + 1 < days.size() ? getDayStart (days[d + 1].fileName, 1) : std::nullopt;

        // The first message must also reach back to needTime, or a quiet spell here would be one
        // after the performance asked for.
        if (result.messages.front().time <= needTime
             && (d + 1 == days.size() || (olderEnd.has_value() && result.messages.front().time - *olderEnd >= gapMs)))
            break;
    }

    // ShowReport looks times up by binary search, which needs this order even where the clock was
    // set back or files overlap. Being stable, it keeps messages of the same millisecond as they
    // were logged.
    std::stable_sort (result.messages.begin(), result.messages.end(),
                      [] (const LoggedMessage& a, const LoggedMessage& b) { return a.time < b.time; });
    return result;
}

// Alerts go in last, because they are chosen by the performance that make() found. The reader's
// problems are put before those of the choices and the edits.
ShowReport ReportReader::makeReport (const juce::File& folder, const ReportSettings& settings, const ReportChoices& choices)
{
    auto read = ReportReader::read (folder, settings, choices);
    auto report = ShowReport::make (read.messages, settings, choices);
    report.problems.insert (report.problems.begin(), read.problems.begin(), read.problems.end());
    report.addAlerts (read.alerts);
    return report;
}
