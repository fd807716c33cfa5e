/*
 * Checks two things about a reference performance: that a watch can be stopped while its reference
 * is still being read, and that a reference longer than one piece of the log's reader is read
 * whole. For the first, HeldRead blocks the read until the setup's stopReading opens it, and Told
 * gathers what the watch says. The second writes a real log file to a temporary folder and reads
 * it before and after the reader is stopped.
 */
#include "AlertWatch.h"
#include "ShowLogCsv.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <future>

namespace
{
    // A reference that is read only once the test lets it: a share that stopped answering.
    struct HeldRead
    {
        std::mutex lock;
        std::condition_variable opened;
        bool isOpen = false;

        // Once open it stays open, so a wait that starts later returns at once and a second call
        // changes nothing.
        void open()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                isOpen = true;
            }

            opened.notify_all();
        }

        // Ends with a problem rather than with rows: something the watch would have to say if it
        // had not been stopped, which the test relies on.
        ReferencePerformance::Found wait()
        {
            std::unique_lock<std::mutex> guard (lock);
            opened.wait (guard, [this] { return isOpen; });
            return { {}, "the show log has no performance" };
        }
    };

    struct Told
    {
        std::mutex lock;
        std::vector<std::string> references;

        std::vector<std::string> get()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return references;
        }
    };

    // The callbacks share ownership of `held` and `told`, so both last as long as the watch can
    // call them.
    AlertWatch::Setup makeSetup (const std::shared_ptr<HeldRead>& held, const std::shared_ptr<Told>& told)
    {
        AlertWatch::Setup setup;
        setup.readReference = [held] { return held->wait(); };

        // As the log's reader does: its stop ends a read under way at once.
        setup.stopReading = [held] { held->open(); };
        setup.reference = [told] (const std::string& text, bool)
        {
            const std::lock_guard<std::mutex> guard (told->lock);
            told->references.push_back (text);
        };
        return setup;
    }

    ShownMessage makeGo()
    {
        ShownMessage message;
        message.msc = makeMsc (1, 0x01, MscCommand::go, "40", "1");
        message.arrival = juce::Time::getCurrentTime();
        message.source = "main";
        return message;
    }
}

TEST (AlertWatch, StopsAtOnceWhileItsReferenceIsHeldAndSaysNothingAfter)
{
    const auto held = std::make_shared<HeldRead>();
    const auto told = std::make_shared<Told>();
    auto watch = std::make_unique<AlertWatch> (makeSetup (held, told));

    const auto go = makeGo();
    watch->showChanged ({}, &go);

    // The message is checked for its source while the reference is read.
    watch->waitUntilChecked();

    // stop runs on a thread of its own so that the test can put a limit on it; called directly, a
    // stop that waits for the read would block the test.
    std::promise<void> stopped;
    auto hasStopped = stopped.get_future();
    std::thread stopping ([&] { watch->stop(); stopped.set_value(); });

    // Generous for a loaded machine; a stop that waits for the read never gets there.
    EXPECT_EQ (hasStopped.wait_for (std::chrono::seconds (30)), std::future_status::ready);

    stopping.join();
    watch.reset();
    // The read did end, with its problem text, so an empty list means that the watch kept it back
    // after the stop.
    EXPECT_TRUE (told->get().empty());
}

TEST (ReferencePerformance, ReadThroughTheLogsReaderToTheEndOfEachDayAndNamesAFolderThatDoesNotAnswer)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("reference-log", "");
    folder.createDirectory();

    // More than one piece of the reader's: the file is read to its end, not its first piece.
    const juce::Time start (2026, 0, 1, 19, 32, 0, 0, true);
    std::string text = ShowLogCsv::getHeader();
    // An estimate from 80 bytes a line, with 500 lines to spare; the assertion on the text's size
    // below makes sure that it exceeds a piece.
    const auto numMessages = (int) (ShowLogReader::maxPieceBytes / 80) + 500;

    for (int i = 0; i < numMessages; ++i)
    {
        ShownMessage message;
        message.msc = makeMsc (1, 0x01, MscCommand::go, "1");
        message.arrival = start + juce::RelativeTime::seconds (i);
        message.source = "main";
        message.bytes = { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0xf7 };
        // Ids run from 1, so the last row's Id equals the number of messages and shows that the
        // end of the file was reached.
        message.id = (std::uint64_t) i + 1;
        text += ShowLogCsv::formatLine (message);
    }

    ASSERT_GT (text.size(), ShowLogReader::maxPieceBytes);
    ASSERT_TRUE (folder.getChildFile (ShowLogFolder::getFileName (start)).replaceWithText (text));

    std::string reason;
    const auto when = ReferencePerformance::When::parse ("2026-01-01", reason);
    ASSERT_TRUE (when.has_value()) << reason;

    const auto reader = ShowLogReader::open (folder);
    const auto throughReader = ReferencePerformance::read (*reader, *when, std::chrono::seconds (30));

    ASSERT_EQ ((int) throughReader.rows.size(), numMessages);
    EXPECT_EQ (throughReader.rows.back().id, (std::uint64_t) numMessages);
    EXPECT_TRUE (throughReader.problem.empty());

    // A stopped reader gives no rows, and the problem still names the folder.
    reader->stop();
    const auto stopped = ReferencePerformance::read (*reader, *when, std::chrono::seconds (30));
    EXPECT_TRUE (stopped.rows.empty());
    EXPECT_NE (stopped.problem.find (folder.getFullPathName().toStdString()), std::string::npos) << stopped.problem;

    folder.deleteRecursively();
}
