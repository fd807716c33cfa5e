/*
 * Plays small shows, written as lines such as "20.3 SQ 12", through the alert checks and compares
 * what they say with a written list. parseGo turns a line into a message, and run takes the part
 * of the watch: it moves a simulated clock from deadline to deadline and message to message, so a
 * show's lines must stand in the order of their times. InputWatch is driven with times given by
 * hand. The AlertWatch tests run against the real clock instead; their callbacks gather in Heard,
 * which the test waits on and which must outlive the watch.
 */
#include "AlertChecks.h"
#include "AlertWatch.h"
#include "HeldShowLogReader.h"
#include "MscJson.h"
#include "ShowLogCsv.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // juce::Time counts months from 0, so this is 1 January 2026, 19:32 local time. The seconds in
    // the shows and in the described alerts count from here.
    const juce::Time start (2026, 0, 1, 19, 32, 0, 0, true);

    // "12.5 LX 40" or "12.5 LX 40 backup": a GO at 12.5 s of lighting (or sound, SQ)
    // list 1 from the main source or the one named.
    ShownMessage parseGo (const juce::String& line)
    {
        // Only the fourth word may be left out. The cue stays text, so "39.5" is kept as written.
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        const auto isSound = words[1] == "SQ";

        ShownMessage message;
        // Device 1 and list 1 give the keys "lighting.1.1" and "sound.1.1" that the names, the
        // links and the expected alerts use. 0x01 is MSC's lighting format, 0x10 its sound format.
        message.msc = makeMsc (1, isSound ? 0x10 : 0x01, MscCommand::go, words[2].toRawUTF8(), "1");
        message.arrival = start + juce::RelativeTime::seconds (words[0].getDoubleValue());
        message.source = words.size() > 3 ? words[3] : juce::String ("main");
        return message;
    }

    std::vector<ShownMessage> parseGos (std::initializer_list<const char*> lines)
    {
        std::vector<ShownMessage> messages;

        for (const auto* line : lines)
            messages.push_back (parseGo (line));

        return messages;
    }

    // These names come out in an alert's text only; its department stays the key, as the expected
    // descriptions show.
    const AlertNames names { { { "lighting.1.1", "LX" }, { "sound.1.1", "SQ" } } };

    // Runs the checks as the watch does: each deadline looked at as it passes, each
    // message taken as it arrives, and a minute more at the end. Each alert as
    // "kind KEY cue at SECONDS", with its text apart.
    std::vector<std::string> run (const std::vector<ShownMessage>& reference, const std::vector<ShownMessage>& tonight,
                                  std::vector<std::string>* texts = nullptr)
    {
        // An empty reference stands for none: the checks get a null pointer and can then only
        // compare the sources with each other.
        AlertChecks checks (reference.empty() ? nullptr : std::make_shared<const ReferenceShow> (reference), names);
        std::vector<Alert> alerts;

        // Lets the deadlines before `until` pass one at a time. The next one is asked for anew in
        // each round, since advancing past a deadline changes which comes next.
        const auto passTo = [&] (juce::Time until)
        {
            while (const auto next = checks.getNextDeadline())
            {
                // A deadline at the very moment of a message is left until after it, so the
                // message is taken first.
                if (*next >= until)
                    break;

                // One millisecond past the deadline, so that it has surely run out. The
                // descriptions have one decimal and don't show it: 21.301 reads as 21.3.
                const auto said = checks.advance (*next + juce::RelativeTime::milliseconds (1));
                alerts.insert (alerts.end(), said.begin(), said.end());
            }
        };

        for (const auto& message : tonight)
        {
            passTo (message.arrival);
            const auto said = checks.take (message);
            alerts.insert (alerts.end(), said.begin(), said.end());
        }

        // Without this last minute, a cue still awaited after the final message would go unsaid,
        // such as a linked cue due 1.3 s after it.
        passTo ((tonight.empty() ? start : tonight.back().arrival) + juce::RelativeTime::minutes (1));

        std::vector<std::string> described;

        for (const auto& alert : alerts)
        {
            const auto seconds = (double) (alert.time.toMilliseconds() - start.toMilliseconds()) / 1000.0;
            // The source is added only for the two kinds that are about one source among several;
            // for the other kinds it is not compared.
            described.push_back ((juce::String (Alert::getKindName (alert.kind)) + " " + alert.department + " " + alert.cue
                                  + " at " + juce::String (seconds, 1)
                                  + (alert.kind == Alert::Kind::behind || alert.kind == Alert::Kind::inStep ? " " + alert.source : juce::String())).toStdString());

            // Same order as the descriptions, so entry n of both belongs to the same alert.
            if (texts != nullptr)
                texts->push_back (alert.text.toStdString());
        }

        return described;
    }

    // A short show: lighting 38 to 41, the sound cue 12 linked to lighting 40.
    const auto reference = parseGos ({ "0 LX 38", "10 LX 39", "20 LX 40", "20.3 SQ 12", "30 LX 41", "40 SQ 13" });
}

TEST (ReferenceShow, LearnsEachDepartmentsOrderAndTheLinksThatHeldEveryTime)
{
    // Lighting 40 ran three times; sound 12 followed it each time (the longest after
    // 0.6 s), sound 14 only twice, and sound 13 came more than 2 s after.
    const ReferenceShow learned (parseGos ({ "0 LX 38", "10 LX 40", "10.2 SQ 12", "10.4 SQ 14", "12.5 SQ 13",
                                             "20 LX 39", "30 LX 40", "30.6 SQ 12", "30.7 SQ 14",
                                             "40 LX 40", "40.1 SQ 12" }));

    // The order is that of each cue's first GO: 40 ran at 10 s, before 39 at 20 s, and its later
    // runs add nothing.
    EXPECT_EQ (learned.getOrder ("lighting.1.1"), (std::vector<juce::String> { "38", "40", "39" }));
    EXPECT_EQ (learned.getOrder ("sound.1.1"), (std::vector<juce::String> { "12", "14", "13" }));

    // Sound 12 came 0.2, 0.6 and 0.1 s after the three runs of lighting 40, and the longest is
    // kept. Sound 13 came 2.5 s after the first run, and sound 14 is missing after the third, so
    // neither is linked.
    const auto& links = learned.getLinks ("lighting.1.1", "40");
    ASSERT_EQ (links.size(), 1u);
    EXPECT_EQ (links[0].key, "sound.1.1");
    EXPECT_EQ (links[0].cue, "12");
    EXPECT_EQ (links[0].delayMs, 600);

    // Nothing came within 2 s of sound 13; lighting 38 had nothing of another department after it.
    EXPECT_TRUE (learned.getLinks ("sound.1.1", "13").empty());
    EXPECT_TRUE (learned.getLinks ("lighting.1.1", "38").empty());
    // The total shows that no cue beyond those looked up above was given a link.
    EXPECT_EQ (learned.getNumLinks(), 1u);
}

// Each case is a performance of its own: run makes new checks every time, so no position, link or
// source carries over to the next case.
TEST (AlertChecks, SayWhatDidNotHappenAndNothingElse)
{
    struct Case
    {
        const char* name;
        std::vector<ShownMessage> reference, tonight;
        // Compared as a whole, so an alert too many, one missing or two in the wrong order fails
        // the case.
        std::vector<std::string> expected;
    };

    // Sound 12 follows lighting 40 after 0.3 s in the reference and is given 1 s more: after a GO
    // at 20.0 it may still come at 21.2, and is said as missing at 21.3. A source also has 1 s to
    // send what another has sent: 39 from main at 10.0 puts backup behind at 11.0, while a delay
    // of 0.5 s says nothing. A jump from 38 to 41 is one alert, with the first cue left out, 39.
    // The same GO sent again says nothing, whether 0.1 s or 5 s later.
    const Case cases[] =
    {
        { "the same performance", reference, reference, {} },

        { "every GO up to 1 s early or late, links with their cues",
          reference, parseGos ({ "1 LX 38", "9 LX 39", "21 LX 40", "21.3 SQ 12", "29 LX 41", "41 SQ 13" }), {} },

        { "a linked cue up to 1 s later than in the reference",
          reference, parseGos ({ "0 LX 38", "10 LX 39", "20 LX 40", "21.2 SQ 12", "30 LX 41", "40 SQ 13" }), {} },

        { "a skip", reference, parseGos ({ "0 LX 38", "20 LX 40", "20.3 SQ 12", "30 LX 41", "40 SQ 13" }),
          { "skipped lighting.1.1 39 at 20.0" } },

        { "two skipped at once", reference, parseGos ({ "0 LX 38", "30 LX 41", "40 SQ 13" }),
          { "skipped lighting.1.1 39 at 30.0" } },

        { "a back is no skip", reference,
          parseGos ({ "0 LX 38", "10 LX 39", "20 LX 40", "20.3 SQ 12", "25 LX 38", "27 LX 39", "28 LX 40", "28.3 SQ 12", "30 LX 41", "40 SQ 13" }),
          { "back lighting.1.1 38 at 25.0" } },

        { "a GO sent twice", reference,
          parseGos ({ "0 LX 38", "10 LX 39", "10.1 LX 39", "20 LX 40", "20.3 SQ 12", "20.5 LX 40", "30 LX 41", "40 SQ 13", "45 SQ 13" }), {} },

        { "a link not followed", reference, parseGos ({ "0 LX 38", "10 LX 39", "20 LX 40", "30 LX 41", "40 SQ 13" }),
          { "not-followed sound.1.1 12 at 21.3" } },

        { "a link followed late", reference, parseGos ({ "0 LX 38", "10 LX 39", "20 LX 40", "30 LX 41", "30.3 SQ 12", "40 SQ 13" }),
          { "not-followed sound.1.1 12 at 21.3", "followed-late sound.1.1 12 at 30.3" } },

        { "a cue not in the reference, and the next one no skip", reference,
          parseGos ({ "0 LX 38", "10 LX 39", "15 LX 39.5", "20 LX 40", "20.3 SQ 12", "30 LX 41", "40 SQ 13" }),
          { "not-in-reference lighting.1.1 39.5 at 15.0" } },

        { "a link that held twice of three times is none",
          parseGos ({ "0 LX 38", "10 LX 40", "10.2 SQ 12", "20 LX 39", "30 LX 40", "30.2 SQ 12", "40 LX 38", "50 LX 40" }),
          parseGos ({ "0 LX 38", "10 LX 40" }), {} },

        { "one source of two behind, then in step; no cue is checked twice", reference,
          parseGos ({ "0 LX 38", "0.01 LX 38 backup", "10 LX 39", "20 LX 40", "20.01 LX 40 backup", "20.3 SQ 12",
                      "30 LX 41", "30.02 LX 41 backup", "40 SQ 13" }),
          { "behind lighting.1.1 39 at 11.0 backup", "in-step lighting.1.1 40 at 20.0 backup" } },

        { "either source may be behind; without a reference too", {},
          parseGos ({ "0 LX 1", "0.01 LX 1 backup", "10 LX 2 backup", "10.5 LX 2", "20 LX 3 backup", "30 LX 4 backup", "30.2 LX 4" }),
          { "behind lighting.1.1 3 at 21.0 main", "in-step lighting.1.1 4 at 30.2 main" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (run (c.reference, c.tonight), c.expected);
    }
}

TEST (AlertChecks, SentencesNameTheDepartmentsAsTheCrewDoes)
{
    std::vector<std::string> texts;
    // 40 after 38 leaves out 39; sound 12 has not come by 21.3; at 30.3 it comes 10.3 s after
    // lighting 40, which less the reference's 0.3 s is 10.0 s late; 38 after 41 is a step back;
    // 38.5 is not in the reference. Only the texts are wanted, so the descriptions are dropped.
    run (reference, parseGos ({ "0 LX 38", "20 LX 40", "30 LX 41", "30.3 SQ 12", "30.4 LX 38", "30.5 LX 38.5" }), &texts);

    const std::vector<std::string> expected
    {
        "LX skipped 39: 38 \xe2\x86\x92 40",
        "SQ 12 did not follow LX 40",
        "SQ 12 followed LX 40 10.0 s late (after 10.3 s, 0.3 s in the reference)",
        "LX back to 38 from 41",
        "LX 38.5 is not in the reference",
    };
    EXPECT_EQ (texts, expected);
}

TEST (InputWatch, SaysAnInputGoneWithWhenItWasLastHeardAndBack)
{
    InputWatch watch;
    std::vector<Alert> alerts;
    const auto at = [] (double seconds) { return start.toMilliseconds() + (juce::int64) (seconds * 1000.0); };

    // Active Sensing every 300 ms, then none: gone 330 ms after the last, not before.
    for (auto t : { 0.0, 0.3, 0.6 })
    {
        watch.activeSensing ("Desk", at (t), alerts);
        // A look 1 ms before the next byte is due must say nothing.
        watch.advance (at (t) + 299, alerts);
    }

    // Exactly 330 ms after the last byte is still in time; the alert comes with the next
    // millisecond.
    watch.advance (at (0.6) + 330, alerts);
    EXPECT_TRUE (alerts.empty());
    ASSERT_EQ (watch.getNextDeadline(), at (0.6) + 330);

    watch.advance (at (0.6) + 331, alerts);
    // Hearing the input again is enough for the alert that it is back; no look at the clock is
    // needed.
    watch.activeSensing ("Desk", at (2.0), alerts);

    // An input unplugged, said once, with the last message heard from it.
    watch.heard ("USB MIDI", at (5.0));
    watch.gone ("USB MIDI", at (7.0), "unplugged", alerts);
    // The input is already gone, so this adds nothing and the first time stands. The second call
    // of back below is ignored in the same way.
    watch.gone ("USB MIDI", at (7.5), "unplugged", alerts);
    watch.back ("USB MIDI", at (9.0), alerts);
    watch.back ("USB MIDI", at (9.5), alerts);

    // Two alerts for each input, gone and back. An assertion, because the entries are read by
    // index below.
    ASSERT_EQ (alerts.size(), 4u);
    EXPECT_EQ (alerts[0].kind, Alert::Kind::inputGone);
    // 0.6 s and 330 ms: the moment the silence became too long, not the look at 0.931 s that found
    // it.
    EXPECT_EQ (alerts[0].time.toMilliseconds(), at (0.93));
    EXPECT_EQ (alerts[0].source, "Desk");
    EXPECT_EQ (alerts[0].text, "Desk: Active Sensing stopped, last heard " + formatTimeOfDay (juce::Time (at (0.6))));
    EXPECT_EQ (alerts[1].kind, Alert::Kind::inputBack);
    EXPECT_EQ (alerts[2].kind, Alert::Kind::inputGone);
    EXPECT_EQ (alerts[2].text, "USB MIDI unplugged, last heard " + formatTimeOfDay (juce::Time (at (5.0))));
    EXPECT_EQ (alerts[3].kind, Alert::Kind::inputBack);
    EXPECT_EQ (alerts[3].time.toMilliseconds(), at (9.0));
}

TEST (Alert, JsonHoldsWhatTheCrewViewShows)
{
    // The text has quotes of its own, which must come out escaped for the JSON to stay readable.
    const Alert alert { Alert::Kind::notFollowed, "sound.1.1", "12", start, "10.0.0.2", "SQ 12 did not follow \"LX\" 40" };
    EXPECT_EQ (alert.toJson(), "{\"kind\":\"not-followed\",\"department\":\"sound.1.1\",\"cue\":\"12\",\"time\":\""
                               + formatIsoTime (start).toStdString() + "\",\"source\":\"10.0.0.2\",\"text\":\"SQ 12 did not follow \\\"LX\\\" 40\"}");
}

namespace
{
    // What a watch said, kept for the test to wait on.
    struct Heard
    {
        void reference (const std::string& text, bool isProblem)
        {
            // Called from the watch while the test may be waiting, so the lists change only under
            // the lock, and each change wakes waitFor to look again.
            const std::lock_guard<std::mutex> guard (lock);
            references.push_back ((isProblem ? "problem: " : "") + text);
            changed.notify_all();
        }

        void alert (const Alert& alert)
        {
            const std::lock_guard<std::mutex> guard (lock);
            alerts.push_back (alert);
            changed.notify_all();
        }

        // Calls the predicate with the lock held: it may read the lists, but must not lock again,
        // as the mutex is not recursive. False when 30 s pass without it becoming true.
        template <typename Predicate>
        bool waitFor (Predicate predicate)
        {
            std::unique_lock<std::mutex> guard (lock);
            return changed.wait_for (guard, std::chrono::seconds (30), [&] { return predicate(); });
        }

        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> references;    // guarded by lock
        std::vector<Alert> alerts;              // guarded by lock
    };

    // The callbacks hold a reference to `heard`, so tests declare it before the watch, which is
    // then destroyed first. No reference is read unless the test sets readReference.
    AlertWatch::Setup makeSetup (Heard& heard)
    {
        AlertWatch::Setup setup;
        setup.names = names;
        setup.alert = [&heard] (const Alert& alert) { heard.alert (alert); };
        setup.reference = [&heard] (const std::string& text, bool isProblem) { heard.reference (text, isProblem); };
        return setup;
    }
}

TEST (AlertWatch, AReferenceWhoseFolderDoesNotAnswerIsSaidAndReadAgainWhileSourcesAreChecked)
{
    TemporaryFolder folder;
    std::string lines = ShowLogCsv::getHeader();

    for (auto message : parseGos ({ "0 LX 1", "3 LX 2", "6 LX 3" }))
    {
        // The log reads a message from its bytes.
        message.bytes = { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, (juce::uint8) message.msc.cueNumber[0], 0x00, 0x31, 0xf7 };
        lines += ShowLogCsv::formatLine (message);
    }

    folder.getChildFile (ShowLogFolder::getFileName (start)).replaceWithText (lines);

    std::string reason;
    // The moment of the second GO, 3 s into the performance: the whole performance is found from
    // it, and named below by its start, 19:32.
    const auto when = ReferencePerformance::When::parse ("2026-01-01T19:32:03", reason);
    ASSERT_TRUE (when.has_value()) << reason;

    auto reader = std::make_shared<HeldShowLogReader> (folder.folder);
    Heard heard;
    auto setup = makeSetup (heard);
    // Each try gives up after 50 ms, and the next follows 20 ms later, so several fail within
    // moments while the reader is held.
    setup.readReference = [reader, when = *when] { return ReferencePerformance::read (*reader, when, std::chrono::milliseconds (50)); };
    setup.stopReading = [reader] { reader->stop(); };
    setup.referenceRetry = std::chrono::milliseconds (20);
    AlertWatch watch (std::move (setup));

    // Said once, however often it is tried; the sources are checked meanwhile.
    ASSERT_TRUE (reader->waitUntilHeld (3));
    ASSERT_TRUE (heard.waitFor ([&] { return ! heard.references.empty(); }));

    {
        // The watch goes on trying meanwhile, so the list is read under the lock. Its size shows
        // that the repeated failures were said once.
        const std::lock_guard<std::mutex> guard (heard.lock);
        ASSERT_EQ (heard.references.size(), 1u);
        // Searching backwards from position 0 finds the text only at the very start, so this
        // compares the beginning and leaves the rest open.
        EXPECT_EQ (heard.references[0].rfind ("problem: the show log " + folder.folder.getFullPathName().toStdString() + " did not answer", 0), 0u)
            << heard.references[0];
    }

    watch.inputGone ("Desk", "unplugged");
    ASSERT_TRUE (heard.waitFor ([&] { return ! heard.alerts.empty(); }));

    reader->release();
    ASSERT_TRUE (heard.waitFor ([&] { return heard.references.size() == 2; }));
    EXPECT_EQ (heard.references[1], "compared with Thu 1 Jan 19:32");

    // From now on the cues are checked against it.
    const auto now = juce::Time::getCurrentTime();

    for (const auto* cue : { "1", "3" })
    {
        auto message = parseGo (juce::String ("0 LX ") + cue);
        message.arrival = now;
        watch.showChanged ({}, &message);
    }

    ASSERT_TRUE (heard.waitFor ([&] { return heard.alerts.size() == 2; }));
    EXPECT_EQ (heard.alerts[0].kind, Alert::Kind::inputGone);
    EXPECT_EQ (heard.alerts[1].kind, Alert::Kind::skipped);
    EXPECT_EQ (heard.alerts[1].cue, "2");
}

TEST (AlertWatch, ActiveSensingStampedInPlaceIsWatchedForItsSilence)
{
    Heard heard;
    auto setup = makeSetup (heard);
    setup.sensing = std::make_shared<ActiveSensingBoard>();
    // The setup is copied into the watch below, but the board is shared, so a stamp taken here is
    // seen by the watch.
    const auto stamp = setup.sensing->getStamp ("Desk");
    AlertWatch watch (setup);

    // A byte, then none: gone as of 330 ms after it, however late the look.
    const auto last = juce::Time::currentTimeMillis();
    stamp->heard (last);
    ASSERT_TRUE (heard.waitFor ([&] { return ! heard.alerts.empty(); }));

    {
        const std::lock_guard<std::mutex> guard (heard.lock);
        EXPECT_EQ (heard.alerts[0].kind, Alert::Kind::inputGone);
        EXPECT_EQ (heard.alerts[0].source, "Desk");
        // Counted from the byte itself, so a slow machine changes when the alert is heard but not
        // the time in it.
        EXPECT_EQ (heard.alerts[0].time.toMilliseconds(), last + InputWatch::activeSensingMs);
        EXPECT_TRUE (heard.alerts[0].text.contains ("Active Sensing stopped")) << heard.alerts[0].text;
    }

    stamp->heard (juce::Time::currentTimeMillis());
    ASSERT_TRUE (heard.waitFor ([&] { return heard.alerts.size() == 2; }));
    EXPECT_EQ (heard.alerts[1].kind, Alert::Kind::inputBack);
    EXPECT_EQ (heard.alerts.size(), 2u);
}
