/*
 * Turns a finished ShowReport into plain text, CSV or JSON, each built front to back as one
 * string. The three writers change nothing in the report and share the small helpers for times,
 * lengths and cues; the text also goes through Table, which needs all the rows before it can align
 * them. Problems are written whether or not a performance was found. What needs an act, such as
 * the show's date, is written only where the report is marked found, since an act is sure to exist
 * only then.
 */
#include "ReportFormats.h"
#include "MscJson.h"
#include "ShowLogCsv.h"

namespace
{
    std::string iso (juce::int64 ms)
    {
        return formatIsoTime (juce::Time (ms)).toStdString();
    }

    // Local time without a date: an act that runs past midnight shows a down earlier than its up.
    // Lengths are taken from the milliseconds instead, and so stay right.
    std::string clock (juce::int64 ms)
    {
        return juce::Time (ms).formatted ("%H:%M:%S").toStdString();
    }

    // The callers give it the first act's up, so a show that ends after midnight bears the day it
    // began.
    std::string date (juce::int64 ms)
    {
        return juce::Time (ms).formatted ("%Y-%m-%d").toStdString();
    }

    std::string longDate (juce::int64 ms)
    {
        // From its parts, not strftime's %e, which Windows' C library does not know: there
        // JUCE's formatting would try ever larger buffers for good.
        const juce::Time time (ms);
        return (time.getWeekdayName (false) + " " + juce::String (time.getDayOfMonth()) + " "
                + time.getMonthName (false) + " " + juce::String (time.getYear())).toStdString();
    }

    // Three decimals at first, then cut to what is needed: 2500 gives 2.500 and then 2.5, and
    // 42000 gives 42.000 and then 42. The JSON writes the result as a bare number, so it must have
    // no unit or quotes.
    std::string seconds (juce::int64 ms)
    {
        auto text = juce::String ((double) ms / 1000.0, 3).toStdString();

        // The dot is looked for again on each round, and once it is gone the loop ends. Without
        // that test 600.000 would lose the zeros of the whole number too and end as 6.
        while (text.find ('.') != std::string::npos && (text.back() == '0' || text.back() == '.'))
            text.pop_back();

        return text;
    }

    std::string str (const juce::String& text)
    {
        return text.toStdString();
    }

    // Gives the text with its quotes, so callers add none around it.
    std::string json (const juce::String& text)
    {
        return toJsonString (text);
    }

    // A std::string here holds UTF-8, which has to be said: juce::String's constructor from a
    // plain char pointer expects ASCII and would spoil a department's middle dot.
    std::string json (const std::string& text)
    {
        return toJsonString (juce::String::fromUTF8 (text.c_str()));
    }

    // Nothing at all for a message without a cue, so that the cell stays empty and does not end in
    // a bare "cue".
    std::string cueOf (const ShowReport::Moment& moment)
    {
        return moment.cue.isEmpty() ? std::string() : moment.departmentName.toStdString() + " cue " + moment.cue.toStdString();
    }

    std::string joined (const std::vector<juce::String>& cues)
    {
        juce::StringArray array;

        for (const auto& cue : cues)
            array.add (cue);

        return array.joinIntoString (" ").toStdString();
    }

    /** Rows of cells written with each column as wide as its widest cell. */
    class Table
    {
    public:
        // Rows may differ in their number of cells. One with none takes part in no column's width
        // and comes out as a blank line.
        void add (std::vector<std::string> row)     { rows.push_back (std::move (row)); }

        // Goes over the rows twice, as no cell can be padded before the widest of its column is
        // known. Each cell but a row's last is filled to that width plus three spaces: beside
        // "Show time", 9 wide, "Act 1" gets 9 - 5 + 3 = 7 spaces, and both next cells start at 12.
        std::string format (const std::string& indent = "  ") const
        {
            std::vector<int> widths;

            for (const auto& row : rows)
                for (std::size_t c = 0; c < row.size(); ++c)
                {
                    // Only ever grows, so a short row after a long one keeps the widths found so
                    // far.
                    widths.resize (std::max (widths.size(), row.size()), 0);
                    widths[c] = std::max (widths[c], width (row[c]));
                }

            std::string text;

            for (const auto& row : rows)
            {
                std::string line = indent;

                for (std::size_t c = 0; c < row.size(); ++c)
                    line += row[c] + (c + 1 < row.size() ? std::string ((std::size_t) (widths[c] - width (row[c]) + 3), ' ') : "");

                // Empty cells at a row's end leave the padding of those before them, and an empty
                // row leaves its indent; neither is to reach the text.
                while (! line.empty() && line.back() == ' ')
                    line.pop_back();

                text += line + "\n";
            }

            return text;
        }

    private:
        // Characters, not bytes: a department's name has a middle dot in it.
        static int width (const std::string& text)  { return juce::String::fromUTF8 (text.c_str()).length(); }

        std::vector<std::vector<std::string>> rows;
    };

    // The one place where cells are quoted and rows ended, so callers hand over raw text and must
    // not quote it first.
    std::string csvRow (const std::vector<std::string>& cells)
    {
        std::string line;

        for (std::size_t c = 0; c < cells.size(); ++c)
            line += (c > 0 ? "," : "") + ShowLogCsv::formatField (cells[c]);

        return line + "\r\n";
    }
}

// Rounded to the nearest second, with hours that count on past 24. For 3908400 ms the total is
// 3908 s: 1 hour, 65 % 60 = 5 minutes and 8 seconds, so 1:05:08. Each length is rounded by itself,
// so the printed acts need not add up to the printed run time: two of 1.5 s show as 2 s each,
// their sum as 3 s.
std::string ReportFormats::formatLength (juce::int64 ms)
{
    // Half a second is added before the division, which drops the rest: 41500 becomes 42. A
    // negative length shows as 0:00:00.
    const auto total = std::max<juce::int64> (0, (ms + 500) / 1000);
    char text[32];
    std::snprintf (text, sizeof (text), "%d:%02d:%02d", (int) (total / 3600), (int) (total / 60 % 60), (int) (total % 60));
    return text;
}

// Marks the span by the times of its two ends, not by their ids. They are encoded because an ISO
// offset can hold a plus sign, which a query reads as a space.
std::string ReportFormats::makeQuery (const ShowReport::Span& span)
{
    return "from=" + ReportQuery::encode (iso (span.first.time)) + "&to=" + ReportQuery::encode (iso (span.last.time));
}

std::string ReportFormats::toText (const ShowReport& report)
{
    std::string text;

    // Before the test for a performance, so that a reader learns of unread files even where
    // nothing was found, which may be the reason.
    for (const auto& problem : report.problems)
        text += "Left out: " + problem + "\n";

    // Below this the first act is read without a test. ShowReport::make marks a report found only
    // where it goes on to give it at least one act.
    if (! report.found)
        return text + "No performance in the show log.\n";

    const auto& performance = report.performance;
    text += "Show report, " + longDate (report.acts.front().up.time) + "\n";
    text += "Performance " + clock (performance.first.time) + " to " + clock (performance.last.time) + ", "
          + std::to_string (performance.numMessages) + " messages\n";

    // The performance's span starts with the preshow, so these messages are already counted in the
    // line above.
    if (report.preshow.has_value())
        text += "Preshow " + clock (report.preshow->first.time) + " to " + clock (report.preshow->last.time) + ", "
              + std::to_string (report.preshow->numMessages) + " messages\n";

    text += "\n";
    Table acts;
    acts.add ({ "", "Up", "Down", "Length" });

    // There is one interval fewer than there are acts: interval a - 1 lies between act a - 1 and
    // act a, and so goes just before act a.
    for (std::size_t a = 0; a < report.acts.size(); ++a)
    {
        if (a > 0)
        {
            const auto& interval = report.intervals[a - 1];
            acts.add ({ "Interval", clock (interval.start), clock (interval.end), formatLength (interval.end - interval.start) });
        }

        const auto& act = report.acts[a];
        acts.add ({ "Act " + std::to_string (a + 1), clock (act.up.time), clock (act.down.time), formatLength (act.getMs()) });
    }

    // A blank line, but still in the same table, so that the totals' lengths stand under those of
    // the acts.
    acts.add ({});
    acts.add ({ "Run time", "", "", formatLength (report.getRunMs()) });
    acts.add ({ "Show time", "", "", formatLength (report.getShowMs()) });
    text += acts.format ("");

    text += "\nHolds\n";

    if (report.holds.empty())
        text += "  none\n";
    else
    {
        Table holds;
        holds.add ({ "Act", "Department", "Cue", "Start", "Length" });

        // Runs from the STOP to the GO or RESUME that ended it; hold.act counts from 1, as the
        // acts' labels do.
        for (const auto& hold : report.holds)
            holds.add ({ std::to_string (hold.act), str (hold.department.getName()), str (hold.cue), clock (hold.start),
                         formatLength (hold.end - hold.start) });

        text += holds.format();
    }

    text += "\nPauses\n";

    if (report.pauses.empty())
        text += "  none\n";
    else
    {
        Table pauses;
        pauses.add ({ "Act", "Start", "Length", "Cue before", "Cue after" });

        // Starts at the last message before the quiet and ends at the first one after it, so its
        // length is the whole time between the two cues shown.
        for (const auto& pause : report.pauses)
            pauses.add ({ std::to_string (pause.act), clock (pause.before.time), formatLength (pause.after.time - pause.before.time),
                          cueOf (pause.before), cueOf (pause.after) + (pause.restart ? " (the monitor was restarted)" : "") });

        text += pauses.format();
    }

    text += "\nDepartments\n";
    Table departments;
    departments.add ({ "Department", "GOs", "First cue", "Last cue", "Stopped" });

    // GOs leave out the quick repeats, which are counted apart and written only in the JSON.
    for (const auto& department : report.departments)
        departments.add ({ str (department.department.getName()), std::to_string (department.gos), str (department.firstCue),
                           str (department.lastCue), joined (department.stopped) });

    text += departments.format();
    text += "\nAlerts\n";

    if (report.alerts.empty())
        return text + "  none\n";

    Table alerts;
    alerts.add ({ "Time", "Kind", "Department", "Cue", "Alert" });

    for (const auto& alert : report.alerts)
        alerts.add ({ clock (alert.time.toMilliseconds()), alert.kind, str (alert.department), str (alert.cue), str (alert.text) });

    return text + alerts.format();
}

// Sections of different shapes in one file, each after a blank line and under its own header row.
// A header stays even where its section has no rows. Lengths are given twice, as a stopwatch shows
// them and in seconds, which a spreadsheet can add up.
std::string ReportFormats::toCsv (const ShowReport& report)
{
    std::string csv;

    for (const auto& problem : report.problems)
        csv += csvRow ({ "Left out", problem });

    if (! report.found)
        return csv + csvRow ({ "No performance in the show log" });

    const auto& performance = report.performance;
    csv += csvRow ({ "Show report", date (report.acts.front().up.time) });
    csv += csvRow ({ "Performance", iso (performance.first.time), iso (performance.last.time), std::to_string (performance.numMessages) + " messages" });

    if (report.preshow.has_value())
        csv += csvRow ({ "Preshow", iso (report.preshow->first.time), iso (report.preshow->last.time), std::to_string (report.preshow->numMessages) + " messages" });

    // The row before has already ended its line, so this one CRLF makes the blank line between
    // sections.
    csv += "\r\n" + csvRow ({ "Part", "Up", "Down", "Length", "Seconds" });

    for (std::size_t a = 0; a < report.acts.size(); ++a)
    {
        if (a > 0)
        {
            const auto& interval = report.intervals[a - 1];
            csv += csvRow ({ "Interval", clock (interval.start), clock (interval.end), formatLength (interval.end - interval.start), seconds (interval.end - interval.start) });
        }

        const auto& act = report.acts[a];
        csv += csvRow ({ "Act " + std::to_string (a + 1), clock (act.up.time), clock (act.down.time), formatLength (act.getMs()), seconds (act.getMs()) });
    }

    // The two empty cells stand for Up and Down and keep the lengths in their own columns.
    csv += csvRow ({ "Run time", "", "", formatLength (report.getRunMs()), seconds (report.getRunMs()) });
    csv += csvRow ({ "Show time", "", "", formatLength (report.getShowMs()), seconds (report.getShowMs()) });

    csv += "\r\n" + csvRow ({ "Hold", "Act", "Department", "Cue", "Start", "Length", "Seconds" });

    for (const auto& hold : report.holds)
        csv += csvRow ({ "Hold", std::to_string (hold.act), str (hold.department.getName()), str (hold.cue), clock (hold.start),
                         formatLength (hold.end - hold.start), seconds (hold.end - hold.start) });

    csv += "\r\n" + csvRow ({ "Pause", "Act", "Start", "Length", "Seconds", "Cue before", "Cue after" });

    for (const auto& pause : report.pauses)
    {
        const auto ms = pause.after.time - pause.before.time;
        // Unlike the text and the JSON, these rows do not tell whether the pause spans a restart.
        csv += csvRow ({ "Pause", std::to_string (pause.act), clock (pause.before.time), formatLength (ms), seconds (ms),
                         cueOf (pause.before), cueOf (pause.after) });
    }

    csv += "\r\n" + csvRow ({ "Department", "Key", "GOs", "First cue", "Last cue", "Stopped" });

    // The name is for the reader and the key for matching: the JSON's holds name their department
    // by that same key.
    for (const auto& department : report.departments)
        csv += csvRow ({ str (department.department.getName()), str (department.department.getKey()), std::to_string (department.gos),
                         str (department.firstCue), str (department.lastCue), joined (department.stopped) });

    csv += "\r\n" + csvRow ({ "Alert", "Time", "Kind", "Department", "Cue", "Text" });

    for (const auto& alert : report.alerts)
        csv += csvRow ({ "Alert", iso (alert.time.toMilliseconds()), alert.kind, str (alert.department), str (alert.cue), str (alert.text) });

    return csv;
}

namespace
{
    // The id goes out as a bare number. It counts up from its run's start in microseconds, which
    // is below 2 to the power of 53 (about 9.0e15), so a program that reads numbers as doubles
    // still gets it exactly.
    std::string momentJson (const ShowReport::Moment& moment)
    {
        return "{\"id\":" + std::to_string (moment.id) + ",\"time\":" + json (iso (moment.time))
             + ",\"cue\":" + json (moment.cue) + ",\"department\":" + json (moment.departmentName) + "}";
    }

    // Carries its own query, so that a program can take any entry of the list of performances and
    // ask for that one.
    std::string spanJson (const ShowReport::Span& span)
    {
        return "{\"first\":" + momentJson (span.first) + ",\"last\":" + momentJson (span.last)
             + ",\"messages\":" + std::to_string (span.numMessages)
             + ",\"query\":" + json (ReportFormats::makeQuery (span)) + "}";
    }

    // Formats the items strictly in the list's order, which the numbering of the acts relies on. A
    // comma is due once the text holds more than its opening bracket, so format must not return an
    // empty string. An empty list gives [].
    template <class List, class Format>
    std::string array (const List& list, Format&& format)
    {
        std::string text = "[";

        for (const auto& item : list)
            text += (text.size() > 1 ? "," : "") + format (item);

        return text + "]";
    }
}

// Nearly the same keys whether or not a performance was found: without one, acts and the other
// lists of its parts are empty, preshow is null and both totals are 0. Only date and performance
// are missing then, so a program should test found before it reads them.
std::string ReportFormats::toJson (const ShowReport& report)
{
    const auto& settings = report.settings;
    std::string text = "{\"found\":" + std::string (report.found ? "true" : "false");
    // These are minutes, put through seconds() only for its number format: 2.5 minutes times 1000
    // is 2500, which it divides by 1000 again and writes as 2.5. Anything finer than a thousandth
    // of a minute is dropped by the cast.
    text += ",\"settings\":{\"performanceGapMinutes\":" + seconds ((juce::int64) (settings.performanceGapMinutes * 1000))
          + ",\"intervalGapMinutes\":" + seconds ((juce::int64) (settings.intervalGapMinutes * 1000))
          + ",\"holdGapMinutes\":" + seconds ((juce::int64) (settings.holdGapMinutes * 1000)) + "}";
    text += ",\"problems\":" + array (report.problems, [] (const std::string& p) { return json (p); });
    text += ",\"performances\":" + array (report.performances, spanJson);

    // Both need a performance, and the date reads the first act, which does not exist in a report
    // that is not found.
    if (report.found)
    {
        text += ",\"date\":" + json (date (report.acts.front().up.time));
        text += ",\"performance\":" + spanJson (report.performance);
    }

    text += ",\"preshow\":" + (report.preshow.has_value() ? spanJson (*report.preshow) : std::string ("null"));

    // An act does not hold its own number. The lambda counts this up by reference, from 1, while
    // array() goes through the acts in order.
    int number = 0;
    text += ",\"acts\":" + array (report.acts, [&number] (const ShowReport::Act& act)
    {
        return "{\"number\":" + std::to_string (++number) + ",\"up\":" + json (iso (act.up.time)) + ",\"down\":" + json (iso (act.down.time))
             + ",\"seconds\":" + seconds (act.getMs()) + ",\"upMessage\":" + momentJson (act.up)
             + ",\"downMessage\":" + momentJson (act.down) + "}";
    });
    text += ",\"intervals\":" + array (report.intervals, [] (const ShowReport::Interval& interval)
    {
        return "{\"start\":" + json (iso (interval.start)) + ",\"end\":" + json (iso (interval.end))
             + ",\"seconds\":" + seconds (interval.end - interval.start) + "}";
    });
    // Both are 0 where there are no acts, so they need no test.
    text += ",\"runSeconds\":" + seconds (report.getRunMs()) + ",\"showSeconds\":" + seconds (report.getShowMs());
    // The department is its key here and departmentName what a person reads. The stopId is the id
    // of the STOP message that began the hold.
    text += ",\"holds\":" + array (report.holds, [] (const ShowReport::Hold& hold)
    {
        return "{\"department\":" + json (hold.department.getKey()) + ",\"departmentName\":" + json (hold.department.getName())
             + ",\"cue\":" + json (hold.cue) + ",\"act\":" + std::to_string (hold.act) + ",\"stopId\":" + std::to_string (hold.stopId)
             + ",\"start\":" + json (iso (hold.start)) + ",\"end\":" + json (iso (hold.end))
             + ",\"seconds\":" + seconds (hold.end - hold.start) + "}";
    });
    // cueBefore and cueAfter repeat what before and after hold, as a shortcut for programs that
    // want only the cues.
    text += ",\"pauses\":" + array (report.pauses, [] (const ShowReport::Pause& pause)
    {
        return "{\"act\":" + std::to_string (pause.act) + ",\"start\":" + json (iso (pause.before.time)) + ",\"end\":" + json (iso (pause.after.time))
             + ",\"seconds\":" + seconds (pause.after.time - pause.before.time) + ",\"cueBefore\":" + json (pause.before.cue)
             + ",\"cueAfter\":" + json (pause.after.cue) + ",\"before\":" + momentJson (pause.before) + ",\"after\":" + momentJson (pause.after)
             + ",\"restart\":" + (pause.restart ? "true" : "false") + "}";
    });
    text += ",\"departments\":" + array (report.departments, [] (const ShowReport::Department& department)
    {
        return "{\"key\":" + json (department.department.getKey()) + ",\"name\":" + json (department.department.getName())
             + ",\"gos\":" + std::to_string (department.gos) + ",\"repeats\":" + std::to_string (department.repeats)
             + ",\"firstCue\":" + json (department.firstCue) + ",\"lastCue\":" + json (department.lastCue)
             + ",\"stopped\":" + array (department.stopped, [] (const juce::String& cue) { return json (cue); }) + "}";
    });
    // Also gives each alert's source, which the text and the CSV leave out.
    text += ",\"alerts\":" + array (report.alerts, [] (const ShowLogAlerts::Entry& alert)
    {
        return "{\"time\":" + json (iso (alert.time.toMilliseconds())) + ",\"kind\":" + json (alert.kind)
             + ",\"department\":" + json (alert.department) + ",\"cue\":" + json (alert.cue)
             + ",\"source\":" + json (alert.source) + ",\"text\":" + json (alert.text) + "}";
    });

    return text + "}";
}
