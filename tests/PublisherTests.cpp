// Boost.Asio before anything that may bring in <windows.h>.
#include "WebClient.h"

#include "Publisher.h"
#include "TickBatch.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace
{
    /** Stands in for a disk that stops answering: while closed, each append waits. */
    struct Gate
    {
        // Counts the arrival before it waits, so that isHolding can see a writer that is stuck
        // here. The wait gives up the lock, which lets the test call the other methods meanwhile.
        void pass()
        {
            std::unique_lock<std::mutex> guard (lock);
            ++numArrived;
            opened.wait (guard, [this] { return ! closed; });
        }

        // The count starts again from zero, so appends that went through while the gate was open
        // do not look like one being held.
        void close()
        {
            const std::lock_guard<std::mutex> guard (lock);
            closed = true;
            numArrived = 0;
        }

        void open()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                closed = false;
            }

            opened.notify_all();
        }

        // True once an append has arrived since the gate was closed: as it is still closed, that
        // append cannot have gone on.
        bool isHolding()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return closed && numArrived > 0;
        }

        std::mutex lock;
        std::condition_variable opened;
        bool closed = false;
        int numArrived = 0;
    };

    // Builds a GO for lighting, device 1, without a cue list. Cue "1" gives f0 7f 01 02 01 01 31
    // f7. The raw bytes go along with the decoded form.
    ShownMessage go (const char* cue)
    {
        std::vector<juce::uint8> bytes { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };

        for (const auto* c = cue; *c != 0; ++c)
            bytes.push_back ((juce::uint8) *c);

        bytes.push_back (0xf7);
        ShownMessage message;
        message.msc = *decodeMsc (bytes.data(), (int) bytes.size());
        message.bytes = bytes;
        message.arrival = juce::Time::getCurrentTime();
        message.source = "Desk";
        return message;
    }

    /** A publisher with a log whose disk the test holds up, a crew view on the loopback,
        and the notices collected. */
    struct Fixture
    {
        explicit Fixture (std::chrono::milliseconds quitWait = std::chrono::milliseconds (2000),
                          std::chrono::milliseconds diskPatience = Publisher::defaultDiskPatience)
        {
            ShowLogTiming timing;
            timing.syncDelay = std::chrono::milliseconds (20);
            timing.quitWait = quitWait;
            // The gate is captured as a shared pointer of its own, not through the fixture, so a
            // writer that outlasts the publisher still has a gate to wait at.
            timing.beforeAppend = [disk = disk] { disk->pass(); };

            std::string reason;
            auto log = ShowLogWriter::open (folder.folder, reason, timing);
            EXPECT_NE (log, nullptr) << reason;
            // Port 0 lets the system choose a free one, so tests do not compete for a fixed port;
            // the number is read back for the requests.
            auto view = CrewView::open (0, "127.0.0.1", reason);
            EXPECT_NE (view, nullptr) << reason;
            webPort = view->getPort();
            // The notices are written and read under the same lock, since a notice may come while
            // the test looks for one.
            publisher = std::make_unique<Publisher> (std::move (view), std::move (log), 1, [this] (const std::string& notice)
            {
                const std::lock_guard<std::mutex> guard (lock);
                notices.push_back (notice);
            }, diskPatience);
        }

        ~Fixture()
        {
            // A writer left behind at the end goes on once its disk answers.
            disk->open();
        }

        // Asks over HTTP as a viewer does, so true means that the cue has really reached the crew
        // view.
        bool viewersHave (const char* cue)
        {
            return get (webPort, "/messages").find ("\"cueNumber\":\"" + std::string (cue) + "\"") != std::string::npos;
        }

        // Empty as long as there is no file, so it can be polled from the start. Each test has a
        // folder of its own, and the first file found is taken as its log.
        std::string logged()
        {
            const auto files = folder.folder.findChildFiles (juce::File::findFiles, false, "*.csv");
            return files.isEmpty() ? std::string() : files[0].loadFileAsString().toStdString();
        }

        bool said (const std::string& part)
        {
            const std::lock_guard<std::mutex> guard (lock);
            return std::any_of (notices.begin(), notices.end(), [&] (const auto& notice) { return notice.find (part) != std::string::npos; });
        }

        TemporaryFolder folder;
        std::shared_ptr<Gate> disk = std::make_shared<Gate>();
        int webPort = 0;
        std::unique_ptr<Publisher> publisher;
        std::mutex lock;
        std::vector<std::string> notices;
    };
}

// The order of the checks carries the proof: viewers first, then that the gate still holds the
// writer, and only then is the gate opened.
TEST (Publisher, ADiskThatHangsHoldsUpTheLogButNeverTheCrewView)
{
    Fixture fixture;
    fixture.publisher->publish ({ go ("1") });
    ASSERT_TRUE (waitUntil ([&] { return fixture.viewersHave ("1"); }));
    ASSERT_TRUE (waitUntil ([&] { return fixture.logged().find ("\"1\"") != std::string::npos; }));

    // The disk stops answering: what comes next reaches the viewers all the same, in order.
    fixture.disk->close();
    fixture.publisher->publish ({ go ("2") });
    fixture.publisher->publish ({ go ("3") });
    ASSERT_TRUE (waitUntil ([&] { return fixture.viewersHave ("3"); }));
    const auto seen = get (fixture.webPort, "/messages");
    // A missing cue 2 would give npos, the largest value, so this fails for a lost message as well
    // as for a wrong order.
    EXPECT_LT (seen.find ("\"cueNumber\":\"2\""), seen.find ("\"cueNumber\":\"3\""));
    // The gate is looked at after the viewers have cue 3. If it still holds then, the cue cannot
    // have come through because the disk went on.
    EXPECT_TRUE (fixture.disk->isHolding()) << "the viewers were not waiting for the disk";
    EXPECT_EQ (fixture.logged().find ("\"2\""), std::string::npos);
    EXPECT_TRUE (waitUntil ([&] { return fixture.said ("the disk has not answered for 0.5 s; messages are kept in memory and written when it does"); }));

    // It answers: what was kept is written, in order, and that is said.
    fixture.disk->open();
    ASSERT_TRUE (waitUntil ([&] { return fixture.logged().find ("\"3\"") != std::string::npos; }));
    const auto log = fixture.logged();
    EXPECT_LT (log.find ("\"2\""), log.find ("\"3\""));
    EXPECT_TRUE (waitUntil ([&] { return fixture.said ("the disk answers again; the messages kept in memory are written"); }));
}

TEST (Publisher, OnceTheLogIsBehindWhatComesNextIsNotHeldForTheDisk)
{
    // Much longer than an ordinary delivery, so that a GO held for the disk can be told from one
    // that is not, even on a slow machine.
    const auto patience = std::chrono::seconds (2);
    Fixture fixture (std::chrono::milliseconds (2000), patience);
    fixture.publisher->publish ({ go ("1") });
    ASSERT_TRUE (waitUntil ([&] { return fixture.logged().find ("\"1\"") != std::string::npos; }));

    // The disk stops answering: the first GO after it waits for it, once.
    fixture.disk->close();
    fixture.publisher->publish ({ go ("2") });
    // Waiting for the notice makes sure that the log already counts as behind before the next GO
    // is published. Only the start is matched, as the seconds in it depend on the patience.
    ASSERT_TRUE (waitUntil ([&] { return fixture.said ("the disk has not answered for "); }));
    ASSERT_TRUE (fixture.viewersHave ("2"));

    // A GO held for the disk would reach the viewers only after the whole patience.
    const auto published = std::chrono::steady_clock::now();
    // GO 2 is still in the gate, so GO 3 meets a log that is behind from the start and should not
    // use up a patience of its own.
    fixture.publisher->publish ({ go ("3") });
    ASSERT_TRUE (waitUntil ([&] { return fixture.viewersHave ("3"); }));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - published);
    EXPECT_LT (took.count(), std::chrono::milliseconds (patience).count()) << "GO 3 was held for the disk that holds GO 2";
    EXPECT_TRUE (fixture.disk->isHolding());

    // When it answers, both are written, in order.
    fixture.disk->open();
    ASSERT_TRUE (waitUntil ([&] { return fixture.logged().find ("\"3\"") != std::string::npos; }));
    const auto log = fixture.logged();
    EXPECT_LT (log.find ("\"2\""), log.find ("\"3\""));
    EXPECT_TRUE (waitUntil ([&] { return fixture.said ("the disk answers again"); }));
}

TEST (Publisher, AtTheEndADiskThatHangsIsWaitedForOnlyAsLongAsTheQuitWait)
{
    Fixture fixture (std::chrono::milliseconds (300));
    fixture.publisher->publish ({ go ("1") });
    ASSERT_TRUE (waitUntil ([&] { return fixture.viewersHave ("1"); }));
    fixture.disk->close();
    fixture.publisher->publish ({ go ("2"), go ("3") });
    // The end must begin with the writer already stuck: both messages are then unwritten, which
    // the count in the notice relies on.
    ASSERT_TRUE (waitUntil ([&] { return fixture.disk->isHolding(); }));

    // Returns, though the disk still holds the writer; what it had not written is said.
    fixture.publisher.reset();
    EXPECT_TRUE (fixture.said ("the disk did not answer before the end; up to 2 message(s) are not written"));
}

TEST (TickBatch, AStampOfTheCounterGivesTheTimeOfDayAndAnyOtherIsNow)
{
    // Months count from 0 in juce::Time, so 11 is December; the last argument asks for UTC, which
    // keeps the machine's time zone out of it.
    const auto now = juce::Time (2026, 11, 17, 21, 43, 7, 512, false);
    const double counterMs = 500000.0;

    struct Case
    {
        const char* what;
        double stampSeconds;
        juce::int64 expectedAgeMs;
    };

    // Stamps are in seconds and the counter in milliseconds. With the counter at 500000, a stamp
    // of 499.75 is 499750 ms, thus 250 ms old. At 489.0 the age would be 11 s, over the limit of
    // ten, so the stamp is not believed and the arrival is now; no stamp would mean 500 s and ends
    // the same way.
    const Case cases[] =
    {
        // Stamps that binary fractions hold exactly, so that every machine rounds alike.
        { "250 ms ago",                     499.75,    250 },
        { "9.5 s ago",                      490.5,     9500 },
        { "now",                            500.0,     0 },
        { "in the future: another clock",   500.5,     0 },
        { "more than 10 s ago",             489.0,     0 },
        { "no stamp",                       0.0,       0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ ((now - TickBatch::getArrivalTime (c.stampSeconds, counterMs, now)).inMilliseconds(), c.expectedAgeMs) << c.what;
}
