/*
 * Tests how a log of MSC messages becomes a show report, from finding acts to printing them. A
 * small builder makes logs at minutes counted from 19:00, and ShowReport::make turns them into
 * acts, intervals, holds and pauses, with the choices of a query text applied on top. The format
 * tests pass such reports on to the text, CSV and JSON writers and look for worked times in the
 * output. The reader tests go the long way round: they write messages into day files in a
 * temporary folder and let ReportReader find the right days again. Tests share the helpers but no
 * data, and the expected figures depend on the messages being added in order of time.
 */
#include "ReportFormats.h"
#include "ReportReader.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"
#include "ShowReport.h"
#include "MscJson.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using Command = int;
    // MSC command formats, used as the first part of a department. Lighting is the default
    // throughout the builder; sound serves where a case needs a second department.
    constexpr int lighting = 0x01, sound = 0x10;

    // 19:00 local time on a winter evening: minutes in the tests count from here.
    juce::int64 evening (double minutes)
    {
        // juce::Time counts months from 0, so 11 is December; the JSON test expects the date
        // 2026-12-16 for this reason. Minutes may be negative or broken: -120 is 17:00 and 60.5 is
        // 20:00:30.
        return juce::Time (2026, 11, 16, 19, 0, 0, 0, true).toMilliseconds() + (juce::int64) (minutes * 60000.0);
    }

    /** A show log as the program writes one: ids grow by one within a run, and a run's
        first id is its start in microseconds. */
    struct Log
    {
        std::vector<LoggedMessage> messages;
        // Ids are microseconds while times are milliseconds, hence the factor of 1000. The first
        // run starts at 16:00, three hours before minute 0, and its ids then count up whatever the
        // times of the messages are.
        std::uint64_t nextId = (std::uint64_t) evening (-180) * 1000;

        // Messages are appended as they are called for and not sorted, so a case must add them in
        // order of time. Returning the log itself lets a case chain its calls.
        Log& add (double minute, Command command, const juce::String& cue = {}, int format = lighting, const juce::String& list = "1")
        {
            LoggedMessage message;
            message.id = nextId++;
            message.time = evening (minute);
            message.command = command;
            // Format, device 1 and cue list make the department, so the defaults give the key
            // "lighting.1.1". An empty list stands for a command to the whole device, whose key is
            // then "lighting.1".
            message.department = { format, 1, list };
            message.cue = cue;
            messages.push_back (message);
            return *this;
        }

        Log& go (double minute, const juce::String& cue, int format = lighting)     { return add (minute, MscCommand::go, cue, format); }

        /** GOs of cues 1, 2, ... every minute from one minute to another. */
        Log& act (double from, double to, int format = lighting)
        {
            // Both ends are included: act (30, 90) adds 61 GOs, cues 1 to 61. Cues start at 1
            // again with each call, so the cue at a minute is that minute minus from, plus 1.
            for (auto [minute, cue] = std::pair (from, 1); minute <= to; minute += 1.0, ++cue)
                go (minute, juce::String (cue), format);

            return *this;
        }

        Log& restart (double minute)
        {
            // Adds no message: only the next id jumps to the restart's time. That break in the
            // otherwise unbroken count is what tells a restart from a quiet stretch.
            nextId = (std::uint64_t) evening (minute) * 1000;
            return *this;
        }
    };

    // What a case wants of its report. The defaults describe a single performance with no preshow,
    // holds or pauses, and the texts use the same layout as the describe functions below.
    struct Expected
    {
        std::vector<std::pair<double, double>> acts;     // up and down, in minutes
        bool preshow = false;
        std::size_t numPerformances = 1;
        std::vector<std::string> holds;                  // "department cue start-minute seconds"
        std::vector<std::string> pauses;                 // "before-cue after-cue seconds restart"
        // A negative number of GOs means that the case does not look at the lighting department at
        // all, and the repeats are then not compared either.
        int lightingGos = -1, lightingRepeats = 0;
    };

    struct Case
    {
        // Shown by SCOPED_TRACE when a check fails, as the cases share one loop and the failing
        // line alone would not tell them apart.
        const char* name;
        std::function<void (Log&)> build;
        Expected expected;
    };

    double minutesOf (juce::int64 time)
    {
        // The inverse of evening(), so that failures read in the minutes the cases are written in.
        return (double) (time - evening (0)) / 60000.0;
    }

    std::string describe (const ShowReport::Hold& hold)
    {
        // The start has two decimals and the length is in whole seconds, cut off. A STOP at 60.5
        // released by a GO at 62 reads "lighting.1.1 31 60.50 90".
        return hold.department.getKey().toStdString() + " " + hold.cue.toStdString() + " "
             + juce::String (minutesOf (hold.start), 2).toStdString() + " " + std::to_string ((hold.end - hold.start) / 1000);
    }

    std::string describe (const ShowReport::Pause& pause)
    {
        // The length runs from the last message before the gap to the first one after it: GOs of
        // cues 11 and 12 at minutes 40 and 44 read "11 12 240".
        return pause.before.cue.toStdString() + " " + pause.after.cue.toStdString() + " "
             + std::to_string ((pause.after.time - pause.before.time) / 1000) + (pause.restart ? " restart" : "");
    }

    // The result points into the report, so the report must outlive it. It is null when no
    // department has the key, which callers check before they use it.
    const ShowReport::Department* findDepartment (const ShowReport& report, const juce::String& key)
    {
        for (const auto& department : report.departments)
            if (department.department.getKey() == key)
                return &department;

        return nullptr;
    }
}

TEST (ShowReport, FindsActsIntervalsHoldsAndPausesOfSmallLogs)
{
    // Each case sits on one side of a rule. Silence of 8 minutes around a restart stays a pause
    // within the act (minute 60 to 68, 480 s), while 20 minutes make an interval, restart or not.
    // In the case of the repeated GO, 11 GOs up to minute 40 and 10 from 41 make 21; the extra
    // one, 0.3 s after cue 11, is counted as a repeat instead.
    const Case cases[] = {
        { "a preshow check two hours before, the preshow, two acts and an interval",
          [] (Log& log) { log.go (-120, "0.1").go (-119, "0.2").go (-118, "0.3").go (-5, "0.5").go (-4, "0.6").act (30, 90).act (110, 160); },
          { { { 30, 90 }, { 110, 160 } }, true, 1, {}, {}, -1, 0 } },
        { "a hold: a STOP and, for the same department, a GO",
          [] (Log& log) { log.act (30, 60).add (60.5, MscCommand::stop, "31").go (62, "32").act (63, 80); },
          { { { 30, 80 } }, false, 1, { "lighting.1.1 31 60.50 90" }, {}, -1, 0 } },
        { "a STOP naming no cue holds the department's cue until its RESUME",
          [] (Log& log) { log.act (30, 60).go (60.1, "7", sound).add (60.25, MscCommand::stop, {}, sound).add (61, MscCommand::resume, {}, sound).act (62, 70); },
          { { { 30, 70 } }, false, 1, { "sound.1.1 7 60.25 45" }, {}, -1, 0 } },
        { "a STOP naming no list holds the device's last cue until a GO of any of its lists",
          [] (Log& log) { log.act (30, 60).add (60.25, MscCommand::stop, {}, lighting, {}).go (61, "32").act (62, 70); },
          { { { 30, 70 } }, false, 1, { "lighting.1 31 60.25 45" }, {}, -1, 0 } },
        { "a STOP of another department holds nothing",
          [] (Log& log) { log.act (30, 60).add (60.5, MscCommand::stop, "9", sound).act (61, 70); },
          { { { 30, 70 } }, false, 1, {}, {}, -1, 0 } },
        { "a pause: four minutes without a message inside an act",
          [] (Log& log) { log.act (30, 40).go (44, "12").act (45, 60); },
          { { { 30, 60 } }, false, 1, {}, { "11 12 240" }, -1, 0 } },
        { "a performance across midnight, with its interval after it",
          [] (Log& log) { log.act (240, 310).act (330, 390); },
          { { { 240, 310 }, { 330, 390 } }, false, 1, {}, {}, -1, 0 } },
        { "a restart in the middle: a gap in the log but no extra act",
          [] (Log& log) { log.act (30, 60).restart (67.5).act (68, 90); },
          { { { 30, 90 } }, false, 1, {}, { "31 1 480 restart" }, -1, 0 } },
        { "a restart in the interval keeps the interval",
          [] (Log& log) { log.act (30, 60).restart (70).act (80, 90); },
          { { { 30, 60 }, { 80, 90 } }, false, 1, {}, {}, -1, 0 } },
        { "a GO repeated within a second counts once",
          [] (Log& log) { log.act (30, 40).go (40.005, "11").act (41, 50); },
          { { { 30, 50 } }, false, 1, {}, {}, 21, 1 } },
        { "a show with one act",
          [] (Log& log) { log.act (30, 120); },
          { { { 30, 120 } }, false, 1, {}, {}, 91, 0 } },
        { "the latest of two performances, a day apart",
          [] (Log& log) { log.act (-1440 + 30, -1440 + 100).act (30, 100); },
          { { { 30, 100 } }, false, 2, {}, {}, -1, 0 } },
        { "an act goes up with its first GO, not with what comes before",
          [] (Log& log) { log.add (29, MscCommand::load, "1").add (29.5, MscCommand::set).act (30, 40).go (41, "x", sound); },
          { { { 30, 41 } }, false, 1, {}, {}, -1, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Log log;
        c.build (log);
        // Empty settings and choices: the cases test the default gaps, so changing a default can
        // move their acts and pauses.
        const auto report = ShowReport::make (log.messages, {}, {});

        ASSERT_TRUE (report.found);
        EXPECT_EQ (report.performances.size(), c.expected.numPerformances);
        EXPECT_EQ (report.preshow.has_value(), c.expected.preshow);
        // Asserted, not just expected, because the loop below indexes the expected acts and the
        // intervals by the report's acts. Every case has at least one act, so the subtraction in
        // the next check cannot wrap.
        ASSERT_EQ (report.acts.size(), c.expected.acts.size());
        ASSERT_EQ (report.intervals.size(), c.expected.acts.size() - 1);

        juce::int64 run = 0;

        for (std::size_t a = 0; a < report.acts.size(); ++a)
        {
            EXPECT_DOUBLE_EQ (minutesOf (report.acts[a].up.time), c.expected.acts[a].first) << "act " << a + 1;
            EXPECT_DOUBLE_EQ (minutesOf (report.acts[a].down.time), c.expected.acts[a].second) << "act " << a + 1;
            // Added up from the acts alone, so the run time is checked to leave out intervals. For
            // acts of 60 and 50 minutes with 20 between them, the run is 110 minutes and the show
            // 130.
            run += report.acts[a].getMs();

            if (a > 0)
            {
                // An interval has no slack: it starts at the very message that brought one act
                // down and ends at the one that took the next up.
                EXPECT_EQ (report.intervals[a - 1].start, report.acts[a - 1].down.time);
                EXPECT_EQ (report.intervals[a - 1].end, report.acts[a].up.time);
            }
        }

        EXPECT_EQ (report.getRunMs(), run);
        EXPECT_EQ (report.getShowMs(), report.acts.back().down.time - report.acts.front().up.time);

        std::vector<std::string> holds, pauses;

        for (const auto& hold : report.holds)
            holds.push_back (describe (hold));

        for (const auto& pause : report.pauses)
            pauses.push_back (describe (pause));

        // Whole lists are compared, order included, so a case that names no holds or pauses also
        // proves that none were found by mistake.
        EXPECT_EQ (holds, c.expected.holds);
        EXPECT_EQ (pauses, c.expected.pauses);

        if (c.expected.lightingGos >= 0)
        {
            const auto* department = findDepartment (report, "lighting.1.1");
            ASSERT_NE (department, nullptr);
            EXPECT_EQ (department->gos, c.expected.lightingGos);
            EXPECT_EQ (department->repeats, c.expected.lightingRepeats);
            EXPECT_EQ (department->firstCue, "1");
        }
    }
}

TEST (ShowReport, AShortStretchAloneIsNoPerformance)
{
    // Two GOs a minute apart are too little to count as a performance. The report must then say
    // so, and the text format must cope with a report that has no acts.
    Log log;
    log.go (0, "1").go (1, "2");
    const auto report = ShowReport::make (log.messages, {}, {});

    EXPECT_FALSE (report.found);
    EXPECT_TRUE (report.performances.empty());
    EXPECT_NE (ReportFormats::toText (report).find ("No performance"), std::string::npos);
}

TEST (ShowReport, TheGapsAreTheSettings)
{
    Log log;
    // The silence from minute 60 to 64 lasts 4 minutes: by default it stays inside one act, but it
    // exceeds the 3.5 minutes set below and so becomes an interval.
    log.act (30, 60).act (64, 90);

    EXPECT_EQ (ShowReport::make (log.messages, {}, {}).acts.size(), 1u);

    ReportSettings shorter;
    shorter.intervalGapMinutes = 3.5;
    const auto report = ShowReport::make (log.messages, shorter, {});
    // The same silence is counted once: now that it parts two acts, it must no longer appear as a
    // pause.
    EXPECT_EQ (report.acts.size(), 2u);
    EXPECT_TRUE (report.pauses.empty());
}

namespace
{
    // Two acts, 19:30 to 20:30 and 20:50 to 21:40; the interval's house-lights cue at 20:40.
    Log makeTwoActs()
    {
        // Tests rely on the positions: messages 0 to 60 are the first act, 61 is the house-lights
        // cue and 62 to 112 are the second act.
        Log log;
        log.act (30, 90).go (100, "house").act (110, 160);
        return log;
    }

    std::string iso (juce::int64 time)
    {
        // Encoded because the '+' of a time zone offset would otherwise be decoded as a blank
        // within a query.
        return ReportQuery::encode (formatIsoTime (juce::Time (time)).toStdString());
    }
}

TEST (ShowReport, TheAddressCorrectsIt)
{
    const auto log = makeTwoActs();
    const auto& m = log.messages;
    const auto plain = ShowReport::make (m, {}, {});
    // Ten minutes of silence lie on either side of the cue at minute 100, so it becomes act 2,
    // from 100 to 100, and the real second act is act 3. The act numbers in the queries below
    // build on this.
    ASSERT_EQ (plain.acts.size(), 3u) << "the house-lights cue stands alone, as an act";

    const auto houseId = std::to_string (m[61].id);
    // Guards the fixed positions used below: if makeTwoActs changes, this fails before the choices
    // give puzzling results.
    ASSERT_EQ (m[61].cue, "house");

    // A query, the acts it should leave and the number of its parts that could not be carried out.
    struct Choice
    {
        std::string query;
        std::vector<std::pair<double, double>> acts;
        std::size_t numProblems = 0;
    };

    // merge=N joins act N to the next one. Edits apply in turn to the acts the earlier ones left,
    // which is why merge=1 twice joins all three. A time between messages goes to the next message
    // for an up and to the previous one for a down, so up at 95 finds 100 and down at 95 finds 90,
    // which changes nothing here. After merge=2 and a down at the house cue, message 62 lies in no
    // act, so splitting there is a problem.
    const Choice choices[] = {
        { "merge=2", { { 30, 90 }, { 100, 160 } } },
        { "merge=1&merge=1", { { 30, 160 } } },
        // The house cue is no act: the second act's up moves to its first GO... and the
        // interval's cue goes to no act when act 3 goes up later.
        { "merge=2&up=" + std::to_string (m[62].id), { { 30, 90 }, { 110, 160 } } },
        { "up=" + iso (m[40].time), { { 70, 90 }, { 100, 100 }, { 110, 160 } } },
        { "up=" + iso (evening (105)), { { 30, 90 }, { 100, 100 }, { 110, 160 } } },
        { "up=" + iso (evening (95)), { { 30, 90 }, { 100, 100 }, { 110, 160 } } },
        { "down=" + iso (evening (95)), { { 30, 90 }, { 100, 100 }, { 110, 160 } } },
        { "merge=2&split=" + std::to_string (m[62].id), { { 30, 90 }, { 100, 100 }, { 110, 160 } } },
        { "merge=2&down=" + houseId, { { 30, 90 }, { 100, 100 } } },
        { "merge=2&down=" + houseId + "&split=" + std::to_string (m[62].id), { { 30, 90 }, { 100, 100 } }, 1 },
        { "split=" + iso (evening (60)), { { 30, 59 }, { 60, 90 }, { 100, 100 }, { 110, 160 } } },
        { "merge=9&up=12345&split=nonsense", { { 30, 90 }, { 100, 100 }, { 110, 160 } }, 3 },
        { "from=" + iso (evening (45)) + "&to=" + iso (evening (120)), { { 45, 90 }, { 100, 100 }, { 110, 120 } } },
        { "to=" + iso (evening (120)) + "&merge=2&merge=1", { { 30, 120 } } },
    };

    for (const auto& choice : choices)
    {
        SCOPED_TRACE (choice.query);
        const auto report = ShowReport::make (m, {}, ReportChoices::parse (choice.query));
        ASSERT_EQ (report.acts.size(), choice.acts.size());

        for (std::size_t a = 0; a < report.acts.size(); ++a)
        {
            EXPECT_DOUBLE_EQ (minutesOf (report.acts[a].up.time), choice.acts[a].first) << "act " << a + 1;
            EXPECT_DOUBLE_EQ (minutesOf (report.acts[a].down.time), choice.acts[a].second) << "act " << a + 1;
        }

        // An edit that cannot be carried out is reported and skipped, while the acts stay as they
        // were: merge=9, an id not in the log and a text that is no reference give three problems
        // and the three plain acts.
        EXPECT_EQ (report.problems.size(), choice.numProblems);
    }
}

TEST (ShowReport, MovingAnUpIntoTheActBeforeMovesTheActBefore)
{
    // up=X moves the up of the act that holds X: a message of act 1 moves act 1's up.
    const auto log = makeTwoActs();
    // Message 5 is the sixth GO, at minute 35. The first act loses its first five minutes, and the
    // number of acts stays at three.
    const auto report = ShowReport::make (log.messages, {}, ReportChoices::parse ("up=" + std::to_string (log.messages[5].id)));
    ASSERT_EQ (report.acts.size(), 3u);
    EXPECT_DOUBLE_EQ (minutesOf (report.acts[0].up.time), 35);
}

TEST (ShowReport, QueryTextsAreDecoded)
{
    EXPECT_EQ (ReportQuery::decode ("2026-12-16T19%3A30%3A00.000%2B01%3A00"), "2026-12-16T19:30:00.000+01:00");
    // A '+' becomes a blank, but a percent sign without two hex digits after it is kept as it
    // stands, even at the end of the text.
    EXPECT_EQ (ReportQuery::decode ("a+b%zz%4"), "a b%zz%4");
    // Colons and dots may stay as they are; the '+' must not, since decoding would turn it into a
    // blank.
    EXPECT_EQ (ReportQuery::encode ("2026-12-16T19:30:00.000+01:00"), "2026-12-16T19:30:00.000%2B01:00");

    // A form sends the '+' of an offset as a blank.
    const auto withBlank = MessageRef::parse ("2026-12-16T19:30:00.000 01:00");
    const auto withPlus = MessageRef::parse ("2026-12-16T19:30:00.000+01:00");
    // Both must hold a value before they are dereferenced in the checks that follow.
    ASSERT_TRUE (withBlank.has_value() && withPlus.has_value());
    EXPECT_EQ (withBlank->time, withPlus->time);
    // The offset is honoured: 19:30 at +01:00 is 18:30 UTC. Comparing with a UTC time keeps this
    // check independent of the time zone of the machine.
    EXPECT_EQ (withPlus->time, juce::Time::fromISO8601 ("2026-12-16T18:30:00.000Z").toMilliseconds());
    // A text of digits alone is read as a message id, not as a time.
    EXPECT_EQ (MessageRef::parse ("1781234567890123")->id, 1781234567890123u);
    EXPECT_FALSE (MessageRef::parse ("yesterday").has_value());
    EXPECT_FALSE (MessageRef::parse ("").has_value());

    // Good and bad parts are mixed to show that a bad one does not spoil the rest: from=12 still
    // counts, and merge=2 and split=3 become the two edits, in the order of the query. Acts count
    // from 1, so merge=0 makes no edit.
    const auto choices = ReportChoices::parse ("from=12&x=1&merge=0&merge=2&up=&split=3&to=tomorrow");
    EXPECT_EQ (choices.from->id, 12u);
    EXPECT_FALSE (choices.to.has_value());
    ASSERT_EQ (choices.edits.size(), 2u);
    EXPECT_EQ (choices.edits[0].act, 2);
    EXPECT_EQ (choices.edits[1].at.id, 3u);
    EXPECT_EQ (choices.problems.size(), 2u);
}

TEST (ReportFormats, TheTextAlignsItsColumns)
{
    auto log = makeTwoActs();
    // Holds cue 50 for a minute, from 21:41 to 21:42, and so moves the end of act 2 to minute 162.
    // With merge=2 that act starts at the house cue, at 20:40.
    log.add (161, MscCommand::stop, "50").go (162, "51");
    const auto text = ReportFormats::toText (ShowReport::make (log.messages, {}, ReportChoices::parse ("merge=2")));

    // Finds the first line that begins with a text, by looking for it right after a line break,
    // and returns it without its own break. It gives an empty string if there is none. On a last
    // line without a break the length becomes huge, and substr cuts it to the end of the text.
    const auto lineWith = [&text] (const std::string& start)
    {
        const auto at = text.find ("\n" + start);
        return at == std::string::npos ? std::string() : text.substr (at + 1, text.find ('\n', at + 1) - at - 1);
    };

    const auto header = lineWith ("  ");
    const auto act1 = lineWith ("Act 1"), interval = lineWith ("Interval"), act2 = lineWith ("Act 2");
    ASSERT_FALSE (act1.empty());
    ASSERT_FALSE (act2.empty());
    // The up of an act and the start of an interval belong in one column, so they must stand at
    // the same offset in their lines.
    EXPECT_EQ (act1.find ("19:30:00"), interval.find ("20:30:00"));
    EXPECT_EQ (act1.find ("1:00:00"), interval.find ("0:10:00"));
    // Needed beside the check above: if neither length were printed, both searches would give npos
    // and compare as equal.
    EXPECT_NE (interval.find ("0:10:00"), std::string::npos);
    EXPECT_NE (text.find ("Run time"), std::string::npos);
    EXPECT_NE (text.find ("2:02:00"), std::string::npos) << "show time 19:30 to 21:42\n" << text;
    // Rows of the holds are indented and begin with the number of the act they fall in, here act
    // 2.
    const auto hold = lineWith ("  2     Lighting");
    EXPECT_NE (hold.find ("   50    21:41:00   0:01:00"), std::string::npos) << text;
    // indexOf counts characters where std::string::find counts bytes, so a character that takes
    // several bytes in UTF-8 does not shift the column.
    EXPECT_EQ (juce::String::fromUTF8 (hold.c_str()).indexOf ("50"), juce::String (lineWith ("  Act")).indexOf ("Cue"))
        << "aligned in characters, not bytes\n" << text;
}

TEST (ReportFormats, TheCsvReadsBackAndItsTextsStayText)
{
    auto log = makeTwoActs();
    // Brings act 2 down at minute 161: from 100 that is 3660 s, and with the 3600 s of act 1 the
    // run time is the 7260 s checked below.
    log.go (161, "=1+2");
    const auto csv = ReportFormats::toCsv (ShowReport::make (log.messages, {}, ReportChoices::parse ("merge=2")));
    // Read back with the parser of the show log, so that quoting is undone by the program's own
    // rules and not by the test.
    const auto records = ShowLogCsv::parse (csv);

    std::vector<std::vector<std::string>> acts;

    // The rows wanted are picked by their first field, where rfind from position 0 tests for a
    // beginning. Blank records are passed over first, as they have no such field.
    for (const auto& record : records)
        if (! record.empty() && (record[0].rfind ("Act", 0) == 0 || record[0] == "Interval" || record[0] == "Run time"))
            acts.push_back (record);

    ASSERT_EQ (acts.size(), 4u);
    EXPECT_EQ (acts[0], (std::vector<std::string> { "Act 1", "19:30:00", "20:30:00", "1:00:00", "3600" }));
    EXPECT_EQ (acts[1], (std::vector<std::string> { "Interval", "20:30:00", "20:40:00", "0:10:00", "600" }));
    EXPECT_EQ (acts[3][4], "7260");

    // A cue that a spreadsheet would take for a formula is marked as text.
    EXPECT_NE (csv.find ("\"'=1+2\""), std::string::npos);
    // The line feed must come one place after the carriage return. If neither text were found,
    // npos and npos + 1 would differ, so the check cannot pass on nothing.
    EXPECT_EQ (csv.find ("\n\""), csv.find ("\r\n\"") + 1) << "every line ends in CRLF";
}

TEST (ReportFormats, TheJsonHasTheFieldsProgramsRead)
{
    auto log = makeTwoActs();
    // Stops cue 61 for 90 s and ends act 2 at minute 162.5, a half minute that shows whether the
    // seconds are kept.
    log.add (161, MscCommand::stop, "61").go (162.5, "62");
    const auto report = ShowReport::make (log.messages, {}, ReportChoices::parse ("merge=2"));
    const auto json = juce::JSON::parse (juce::String (ReportFormats::toJson (report)));
    // Asserted first, because the lookups below need an object to look into.
    ASSERT_TRUE (json.isObject());

    const auto acts = json["acts"];
    ASSERT_EQ (acts.size(), 2);
    EXPECT_EQ (acts[0]["up"].toString(), formatIsoTime (juce::Time (evening (30))));
    EXPECT_EQ (acts[1]["down"].toString(), formatIsoTime (juce::Time (evening (162.5))));
    EXPECT_DOUBLE_EQ ((double) acts[0]["seconds"], 3600.0);
    EXPECT_DOUBLE_EQ ((double) json["intervals"][0]["seconds"], 600.0);
    EXPECT_DOUBLE_EQ ((double) json["runSeconds"], 3600.0 + 3750.0);
    // From minute 30 to 162.5: 3600 s of act 1, 600 s of interval and 3750 s of act 2.
    EXPECT_DOUBLE_EQ ((double) json["showSeconds"], 7950.0);
    EXPECT_EQ (json["holds"][0]["department"].toString(), "lighting.1.1");
    EXPECT_EQ (json["holds"][0]["cue"].toString(), "61");
    EXPECT_EQ (json["holds"][0]["start"].toString(), formatIsoTime (juce::Time (evening (161))));
    EXPECT_DOUBLE_EQ ((double) json["holds"][0]["seconds"], 90.0);
    EXPECT_TRUE (json["pauses"].isArray());
    EXPECT_EQ (json["departments"][0]["key"].toString(), "lighting.1.1");
    // 61 GOs of act 1, the house cue, 51 of act 2 and the one that releases the hold. The STOP is
    // not counted as a GO, but its cue is listed under "stopped".
    EXPECT_EQ ((int) json["departments"][0]["gos"], 61 + 1 + 51 + 1);
    EXPECT_EQ (json["departments"][0]["firstCue"].toString(), "1");
    EXPECT_EQ (json["departments"][0]["lastCue"].toString(), "62");
    EXPECT_EQ (json["departments"][0]["stopped"][0].toString(), "61");
    EXPECT_TRUE (json["date"].toString() == "2026-12-16");
}

namespace
{
    // A show log folder that lasts as long as the object. Its path is chosen by the initialiser of
    // the member, which runs before the constructor's body creates the folder.
    struct LogFolder
    {
        LogFolder()     { folder.createDirectory(); }
        ~LogFolder()    { folder.deleteRecursively(); }

        /** Writes messages into their days' files, as the program does. */
        void write (const std::vector<LoggedMessage>& messages)
        {
            for (const auto& logged : messages)
            {
                // Rebuilds the SysEx message that the log line is made from. Device 1 and the
                // lighting format are fixed here and no cue list is written, so the department of
                // the logged message is not carried over; logs written this way should hold
                // lighting cues only.
                ShownMessage message;
                message.bytes = { 0xf0, 0x7f, 0x01, 0x02, 0x01, (juce::uint8) logged.command };

                for (auto c : logged.cue)
                    message.bytes.push_back ((juce::uint8) c);

                message.bytes.push_back (0xf7);
                // The result is dereferenced at once, so the bytes must form a complete MSC
                // message, with its end byte already added.
                message.msc = *decodeMsc (message.bytes.data(), (int) message.bytes.size());
                message.arrival = juce::Time (logged.time);
                message.id = logged.id;
                // The day is taken from each message, so a show that runs past midnight is spread
                // over two files.
                const auto file = folder.getChildFile (ShowLogFolder::getFileName (message.arrival));

                // The header goes in only when the file is new, because several calls may add to
                // the same day.
                if (! file.existsAsFile())
                    file.appendText (juce::String (ShowLogCsv::getHeader()), false, false, nullptr);

                // The null line ending makes appendText keep the line ends of the text as they
                // are.
                file.appendText (juce::String::fromUTF8 (ShowLogCsv::formatLine (message).c_str()), false, false, nullptr);
            }
        }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("report-log", "");
    };

    // Works on its own copy, so the caller's messages stay as they were. A day is a flat 24 hours:
    // across a change of the clocks, the local times would move by an hour.
    std::vector<LoggedMessage> shift (std::vector<LoggedMessage> messages, double days)
    {
        for (auto& message : messages)
        {
            // Days before today are negative: the signed shift wraps into the unsigned id,
            // as a negative double converted to an unsigned one would not.
            const auto ms = (juce::int64) (days * 86400000.0);
            message.time += ms;
            // Ids move by the same span as the times, in microseconds, which keeps each shifted
            // run's ids in step with its new start and apart from those of other days.
            message.id += (std::uint64_t) (ms * 1000);
        }

        return messages;
    }
}

TEST (ReportReader, ReadsOnlyTheLastDaysAndAcrossMidnight)
{
    LogFolder log;
    Log show;
    show.act (30, 90).act (110, 160);

    // A month of evening shows, then one that runs past midnight (22:00 to 00:50).
    for (int day = -30; day < 0; ++day)
        log.write (shift (show.messages, day));

    Log late;
    // The ids start anew at 21:50, ten minutes before the first GO, as they would for a program
    // started for that show.
    late.restart (170).act (180, 240).act (260, 350);
    log.write (late.messages);

    const auto read = ReportReader::read (log.folder, {}, {});
    // The bound is what matters: with a month of files in the folder, finding the latest show must
    // not mean reading them all.
    EXPECT_LE (read.numDaysRead, 3);
    const auto report = ShowReport::make (read.messages, {}, {});
    ASSERT_EQ (report.acts.size(), 2u);
    EXPECT_DOUBLE_EQ (minutesOf (report.acts[1].down.time), 350);
    // The whole of the late show and nothing else: 61 and 91 messages, from both sides of
    // midnight.
    EXPECT_EQ (report.performance.numMessages, late.messages.size());

    // An earlier performance, by its from and to, reads only its own days.
    const auto earlier = shift (show.messages, -10);
    // The range is the exact first and last message of the show ten days earlier, and merge=1
    // joins its two acts, so the edit has to survive being loaded again too.
    const auto query = "from=" + iso (earlier.front().time) + "&to=" + iso (earlier.back().time) + "&merge=1";
    const auto old = ReportReader::read (log.folder, {}, ReportChoices::parse (query));
    EXPECT_LE (old.numDaysRead, 3);

    // The same address gives the same report after later shows are logged.
    const auto before = ReportFormats::toJson (ReportReader::makeReport (log.folder, {}, ReportChoices::parse (query)));
    // Adds a newer show, a day after the late one, which would be the latest if the query did not
    // name its range.
    log.write (shift (late.messages, 1));
    const auto after = ReportFormats::toJson (ReportReader::makeReport (log.folder, {}, ReportChoices::parse (query)));
    EXPECT_EQ (before, after);

    const auto reloaded = ReportReader::makeReport (log.folder, {}, ReportChoices::parse (query));
    ASSERT_EQ (reloaded.acts.size(), 1u);
    // With the acts merged, the one act spans the whole range of the query.
    EXPECT_EQ (reloaded.acts[0].up.time, earlier.front().time);
    EXPECT_EQ (reloaded.acts[0].down.time, earlier.back().time);
}

TEST (ReportReader, TheReportListsThePerformancesAlertsFromTheLog)
{
    LogFolder log;
    Log show;
    // A matinee from 14:00 to 14:50 and an evening from 19:30 to 20:30, far enough apart to be two
    // performances on one day.
    show.act (-300, -250).act (30, 90);
    log.write (show.messages);

    // The alerts the log kept beside the day: one of the matinee, three of the evening
    // (one said shortly after its last message) and one of much later.
    const auto alert = [] (double minute, const std::string& kind, const juce::String& cue, const juce::String& text)
    {
        return ShowLogAlerts::Entry { juce::Time (evening (minute)), kind, "lighting.1.1", cue, "UDP 127.0.0.1", text };
    };

    // Their order matters below: entry 0 belongs to the matinee, 1 to 3 to the evening and 4 to
    // neither. Entry 3 comes 30 s after the evening's last GO and still counts; entry 4 comes 110
    // minutes after it and does not.
    const std::vector<ShowLogAlerts::Entry> alerts {
        alert (-280, "skipped", "20", "LX skipped 20: 19 \xe2\x86\x92 21"),
        alert (40.5, "skipped", "11", "LX skipped 11: 10 \xe2\x86\x92 12"),
        alert (61, "not-followed", "7", "SQ 7 did not follow LX 32, \"quoted\""),
        alert (90.5, "input-gone", "", "MIDI desk gone, last heard 20:30:00"),
        alert (200, "input-back", "", "MIDI desk back"),
    };

    std::string file = ShowLogAlerts::getHeader();

    for (const auto& entry : alerts)
        file += ShowLogAlerts::formatLine (entry);

    // Put in the same folder under the name for that day, since makeReport is given nothing but
    // the folder to find the alerts by.
    log.folder.getChildFile (ShowLogAlerts::getFileName (juce::Time (evening (0)))).replaceWithData (file.data(), file.size());

    const auto report = ReportReader::makeReport (log.folder, {}, {});
    ASSERT_TRUE (report.found);
    ASSERT_EQ (report.alerts.size(), 3u);

    for (std::size_t i = 0; i < 3; ++i)
    {
        // One further on in the list, as the matinee's alert comes first there and must be left
        // out.
        EXPECT_EQ (report.alerts[i].time, alerts[i + 1].time) << i;
        EXPECT_EQ (report.alerts[i].kind, alerts[i + 1].kind) << i;
        EXPECT_EQ (report.alerts[i].text, alerts[i + 1].text) << i;
    }

    const auto json = ReportFormats::toJson (report);
    // Matches the beginning of the list as one piece of text, so it pins the order of the fields
    // and the first alert together.
    const auto listed = json.find ("\"alerts\":[{\"time\":" + toJsonString (formatIsoTime (alerts[1].time)) + ",\"kind\":\"skipped\","
                                   "\"department\":\"lighting.1.1\",\"cue\":\"11\"");
    EXPECT_NE (listed, std::string::npos) << json;
    // Searching from the place found above ties the text to the list of alerts. The quotation
    // marks inside it must come out escaped for the JSON to stay valid.
    EXPECT_NE (json.find ("\"text\":\"SQ 7 did not follow LX 32, \\\"quoted\\\"\"", listed), std::string::npos) << json;

    const auto text = ReportFormats::toText (report);
    // The heading must stand on a line of its own; the two searches after it start there, so a
    // match elsewhere in the report does not count.
    const auto section = text.find ("\nAlerts\n");
    ASSERT_NE (section, std::string::npos) << text;
    EXPECT_NE (text.find ("not-followed", section), std::string::npos) << text;
    EXPECT_NE (text.find ("MIDI desk gone, last heard 20:30:00", section), std::string::npos) << text;
    EXPECT_EQ (text.find ("skipped 20"), std::string::npos) << "the matinee's alert is not the evening's";
    EXPECT_EQ (text.find ("MIDI desk back"), std::string::npos) << "nor one of hours later";

    // The matinee's report has its own.
    const auto matinee = ReportReader::makeReport (log.folder, {}, ReportChoices::parse ("from=" + iso (evening (-300)) + "&to=" + iso (evening (-250))));
    // Choosing the matinee by its range gives the alert that the evening's report left out, and
    // none of the evening's three.
    ASSERT_EQ (matinee.alerts.size(), 1u);
    EXPECT_EQ (matinee.alerts[0].cue, "20");
}
