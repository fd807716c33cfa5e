/*
 * Checks that the show log holds each message once and in order after its writing was interrupted:
 * by an append cut short, a killed helper process, a helper that cannot start, or a disk slow to
 * answer. The resume search is tested on plain strings; the other tests, left out on Windows, run
 * a ShowLogWriter with real processes. There, numbered messages go in through write, callbacks
 * collect counts and notices under a mutex, and the ids read back from the file are compared with
 * 1 to n. The callbacks are handed over in start, before the first write, and the writer is
 * destroyed before the file is read.
 */
#include "OwnProcess.h"
#include "LogFileProcess.h"
#include "MscJson.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"
#include "ShowLogReplay.h"
#include "ShowLogWriter.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <csignal>
 #include <unistd.h>
#endif

TEST (ShowLogReplay, AnAppendCutShortGoesOnFromWhereItWasCut)
{
    // The other line is ten bytes long and shares no text with the append except its line end, so
    // a match on the line end alone would show up as a wrong offset.
    const std::string header = "Time,Id\r\n", one = "10:00,1\r\n", two = "10:01,2\r\n", other = "09:59,77\r\n";
    const auto blob = header + one + two;
    // Offsets just past the header and past each line, here 9, 18 and 27. They are the places
    // where an append can go on with a whole line.
    const std::vector<std::size_t> ends { header.size(), header.size() + one.size(), blob.size() };

    struct Case
    {
        const char* what;
        std::string tail;
        // How many bytes of the append count as already in the file; writing goes on from that
        // offset. A cut inside the second line gives 18 + 4 = 22, so only the rest of that line is
        // due. Once another's line follows the cut, the fragment can no longer be completed in
        // place, so the answer falls back to 18 and the second line is written again whole.
        std::size_t expected;
    };

    const Case cases[] =
    {
        { "nothing written",                    "",                                     0 },
        { "nothing of it, another's line",      other,                                  0 },
        { "all of it",                          blob,                                   blob.size() },
        { "all of it after another's line",     other + blob,                           blob.size() },
        { "all of it, another's line after",    blob + other,                           blob.size() },
        { "cut inside the second line",         header + one + "10:0",                  header.size() + one.size() + 4 },
        { "cut inside the header",              "Time,",                                5 },
        { "cut at a line's end",                header + one,                           header.size() + one.size() },
        { "cut, then another's line",           header + one + "10:0" + other,          header.size() + one.size() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ShowLogReplay::findResumePoint (c.tail, blob, ends), c.expected) << c.what;

    // An append that starts with a line end (a cut line closed) is found by its first
    // line, not by another's line end; where nothing of it came but the file now ends in
    // a line end, that is not written twice.
    const auto closing = std::string ("\r\n") + one;
    // The closing append is 11 bytes: 2 for the line end, 9 for the line. The file already ends in
    // a line end, so the answer is 2 and not 0, which would leave an empty line.
    EXPECT_EQ (ShowLogReplay::findResumePoint (other + other, closing, { 2, closing.size() }), 2u);
    EXPECT_EQ (ShowLogReplay::findResumePoint ("10:00,1" + closing + other, closing, { 2, closing.size() }), closing.size());
}

#if ! JUCE_WINDOWS

namespace
{
    ShownMessage go (int cue)
    {
        // A MIDI Show Control GO as a SysEx message, with the cue number following as ASCII
        // digits: cue 12 adds 0x31 0x32 before the closing 0xf7.
        std::vector<juce::uint8> bytes { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };

        for (auto c : std::to_string (cue))
            bytes.push_back ((juce::uint8) c);

        bytes.push_back (0xf7);
        ShownMessage message;
        // The result is dereferenced unchecked, so the bytes built above must stay a message that
        // decodeMsc accepts.
        message.msc = *decodeMsc (bytes.data(), (int) bytes.size());
        message.bytes = bytes;
        // JUCE counts months from 0, so 11 is December and the messages belong in the file dated
        // 2026-12-16. One millisecond per cue keeps the arrivals in order and, even at cue 2000,
        // within the same day.
        message.arrival = juce::Time (2026, 11, 16, 21, 0, 0, 0, true) + juce::RelativeTime::milliseconds (cue);
        message.source = "Desk";
        // The id equals the cue number, which lets the tests compare the file with a plain run of
        // numbers.
        message.id = (std::uint64_t) cue;
        return message;
    }

    bool hasGone (int pid)
    {
        // A zombie still answers: only one that was reaped is not there.
        return ::kill (pid, 0) != 0 && errno == ESRCH;
    }

    /** A writer whose processes are known by their pids, and whose notices and batches
        are collected. */
    struct Writer
    {
        explicit Writer (const juce::File& folder, std::function<OwnProcess::Child (std::string&)> start = {})
        {
            ShowLogTiming timing;
            timing.syncDelay = std::chrono::milliseconds (20);
            timing.retryInterval = std::chrono::milliseconds (50);
            // Looks the member up at each call, because the hook is assigned only after this
            // constructor has handed the timing over.
            timing.beforeAppend = [this] { if (beforeAppend != nullptr) beforeAppend(); };
            timing.startProcess = [this, start] (std::string& reason)
            {
                // The process is started before the lock is taken, so a slow start does not hold
                // up the callbacks or a test reading the lists.
                auto child = start != nullptr ? start (reason) : OwnProcess::start (LogFileProcess::role.name, false, reason);
                const std::lock_guard<std::mutex> guard (lock);

                // A failed start leaves no entry, so the number of pids is the number of processes
                // that really ran.
                if (child.isRunning())
                    pids.push_back (child.pid);

                return child;
            };

            std::string reason;
            writer = ShowLogWriter::open (folder, reason, timing);
            // A fatal assertion cannot be used in a constructor, so this one only records the
            // failure and a test that needs certainty checks the pointer itself.
            EXPECT_NE (writer, nullptr) << reason;
        }

        void start()
        {
            writer->start ({ [this] (ShowLogWriter::Batch batch)
                             {
                                 const std::lock_guard<std::mutex> guard (lock);
                                 // Counts messages, not batches, so the tests do not depend on how
                                 // the writer groups them.
                                 numWritten += batch.size();
                             },
                             [this] (const std::string& notice)
                             {
                                 const std::lock_guard<std::mutex> guard (lock);
                                 notices.push_back (notice);
                             } });
        }

        bool waitFor (std::size_t count)
        {
            // The lock is taken anew for each look, which lets the callbacks in between. At least
            // is enough here; messages written twice are caught by reading the file.
            return waitUntil ([&] { const std::lock_guard<std::mutex> guard (lock); return numWritten >= count; });
        }

        std::vector<int> getPids()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return pids;
        }

        // Counts only notices that match in full, whereas said accepts a part, for texts that
        // carry a longer reason.
        std::size_t count (const std::string& notice)
        {
            const std::lock_guard<std::mutex> guard (lock);
            return (std::size_t) std::count (notices.begin(), notices.end(), notice);
        }

        bool said (const std::string& part)
        {
            const std::lock_guard<std::mutex> guard (lock);
            return std::any_of (notices.begin(), notices.end(), [&] (const auto& notice) { return notice.find (part) != std::string::npos; });
        }

        std::function<void()> beforeAppend;     // set before start
        std::unique_ptr<ShowLogWriter> writer;
        std::mutex lock;
        std::vector<int> pids;
        std::vector<std::string> notices;
        std::size_t numWritten = 0;
    };

    std::vector<std::uint64_t> loggedIds (const juce::File& folder)
    {
        std::vector<std::uint64_t> ids;
        const auto text = folder.getChildFile ("2026-12-16.csv").loadFileAsString().toStdString();
        const auto records = ShowLogCsv::parse (text);

        // Starts at 1 to pass over the header. A record that cannot be read adds no id, so a
        // damaged line shows as a gap in the comparison.
        for (std::size_t i = 1; i < records.size(); ++i)
            if (const auto message = ShowLogCsv::readRecord (records[i]))
                ids.push_back (message->id);

        return ids;
    }

    // Comparing with this list finds lost, doubled and misplaced messages at once.
    std::vector<std::uint64_t> oneTo (int count)
    {
        std::vector<std::uint64_t> ids;

        for (int i = 1; i <= count; ++i)
            ids.push_back ((std::uint64_t) i);

        return ids;
    }
}

TEST (ShowLogWriterProcess, AWriterKilledInTheMiddleOfAStreamIsReplacedAndEveryMessageIsInTheFileOnce)
{
    // Under qemu-user a program cannot start itself again: there is no helper to test.
    if (! OwnProcess::canStartHelpers())
        GTEST_SKIP() << "helper processes cannot be started here";

    // Killed in the middle of an append (the program has handed it over, the process is
    // gone before its answer), and killed between appends, while the stream goes on.
    for (const auto killedInAppend : { true, false })
    {
        TemporaryFolder folder;
        Writer writer (folder.folder);
        std::atomic<int> numAppends { 0 };
        std::atomic<int> killed { -1 };

        if (killedInAppend)
            writer.beforeAppend = [&]
            {
                // Equality, not at least, makes the hook kill once: the replacement's appends
                // count on from 21 and are left alone.
                if (++numAppends == 20)
                {
                    // The new process is not started yet, so the first pid is the one at work.
                    // SIGKILL cannot be caught, which leaves the process no chance to finish or
                    // answer.
                    killed = writer.getPids().front();
                    ::kill (killed, SIGKILL);
                }
            };

        writer.start();
        ASSERT_EQ (writer.getPids().size(), 1u);
        constexpr int numMessages = 2000;

        for (int cue = 1; cue <= numMessages; cue += 4)
        {
            writer.writer->write ({ go (cue), go (cue + 1), go (cue + 2), go (cue + 3) });

            // Cues advance by 4 from 1, so 801 is met exactly, after 200 batches; a number such as
            // 800 would never match.
            if (! killedInAppend && cue == 801)
            {
                killed = writer.getPids().front();
                ::kill (killed, SIGKILL);
            }

            // True for 1, 101, 201 and so on, once in 25 batches. The short pauses let appends
            // happen while the stream is still coming.
            if (cue % 100 == 1)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ASSERT_TRUE (writer.waitFor (numMessages));
        ASSERT_TRUE (waitUntil ([&] { return writer.getPids().size() == 2; })) << "a new writer is started";
        EXPECT_TRUE (waitUntil ([&] { return hasGone (killed); })) << "the one killed is reaped";
        EXPECT_EQ (writer.count ("show log writer died; started a new one"), 1u);
        // Destroying the writer comes before reading the file, and the last process must be reaped
        // by the time this returns: the check below does not wait.
        writer.writer.reset();

        EXPECT_EQ (loggedIds (folder.folder), oneTo (numMessages)) << (killedInAppend ? "killed in an append" : "killed between appends");
        EXPECT_TRUE (hasGone (writer.getPids().back())) << "the last is reaped at the end";
    }
}

TEST (ShowLogWriterProcess, AWriterThatCannotBeStartedLeavesTheWritingToTheProgram)
{
    // Under qemu-user a program cannot start itself again: there is no helper to test.
    if (! OwnProcess::canStartHelpers())
        GTEST_SKIP() << "helper processes cannot be started here";

    // None can be started at all; or the first dies and none can take its place.
    for (const auto firstStarts : { false, true })
    {
        TemporaryFolder folder;
        std::atomic<int> numStarts { 0 };
        Writer writer (folder.folder, [&] (std::string& reason)
        {
            // The count makes only the first start succeed; the attempt to replace the killed
            // process falls through to the failure.
            if (firstStarts && numStarts++ == 0)
                return OwnProcess::start (LogFileProcess::role.name, false, reason);

            // The writer puts this reason in brackets into its notice, which is how the checks
            // below recognise it.
            reason = "cannot start /nonexistent/cindravox --show-log-writer: No such file or directory";
            return OwnProcess::Child {};
        });

        ASSERT_NE (writer.writer, nullptr);
        writer.start();
        writer.writer->write ({ go (1), go (2) });
        ASSERT_TRUE (writer.waitFor (2));

        if (firstStarts)
        {
            ASSERT_EQ (writer.getPids().size(), 1u);
            ::kill (writer.getPids().front(), SIGKILL);
            EXPECT_TRUE (waitUntil ([&] { return hasGone (writer.getPids().front()); })) << "the one killed is reaped";
            // Waiting for the notice makes sure that the third message is written after the
            // replacement has failed, and so tests the program's own writing.
            EXPECT_TRUE (waitUntil ([&] { return writer.said ("show log writer died and no new one could be started (cannot start /nonexistent/cindravox"); }));
        }
        else
        {
            EXPECT_TRUE (writer.said ("show log writer could not be started (cannot start /nonexistent/cindravox --show-log-writer: No such file or directory); the program writes the log itself"));
        }

        writer.writer->write ({ go (3) });
        ASSERT_TRUE (writer.waitFor (3));
        writer.writer.reset();
        EXPECT_EQ (loggedIds (folder.folder), oneTo (3));
    }
}

TEST (ShowLogWriterProcess, ADiskThatDoesNotAnswerAtTheStartHoldsUpNoStart)
{
    // Under qemu-user a program cannot start itself again: there is no helper to test.
    if (! OwnProcess::canStartHelpers())
        GTEST_SKIP() << "helper processes cannot be started here";

    // The writer's first answer waits for a file that the test makes: a disk that hangs
    // while the log's folder is made.
    TemporaryFolder folder;
    // The pid in the name keeps test runs going on at the same time from opening each other's
    // gate.
    const auto gate = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("cindravox-test-gate-" + juce::String ((int) ::getpid()));
    // A file left by an earlier run with the same pid would let the helper answer at once.
    gate.deleteFile();

    ShowLogTiming timing;
    // Open gives up waiting after this time and returns a writer all the same; the 200 ms appear
    // as 0.2 s in the notice.
    timing.openWait = std::chrono::milliseconds (200);
    timing.startProcess = [] (std::string& reason) { return OwnProcess::start ("test-late-show-log-writer", false, reason); };
    std::string reason;
    auto writer = ShowLogWriter::open (folder.getChildFile ("log"), reason, timing);
    ASSERT_NE (writer, nullptr) << reason;
    // The log has not been opened yet, so there is no kept id to report.
    EXPECT_FALSE (writer->getNewestKeptId().has_value());

    std::mutex lock;
    std::vector<std::string> notices;
    std::size_t numWritten = 0;
    writer->start ({ [&] (ShowLogWriter::Batch batch) { const std::lock_guard<std::mutex> guard (lock); numWritten += batch.size(); },
                     [&] (const std::string& notice) { const std::lock_guard<std::mutex> guard (lock); notices.push_back (notice); } });
    writer->write ({ go (1) });

    const auto prefix = "show log " + folder.getChildFile ("log").getFullPathName().toStdString();
    {
        // The block ends the guard before the wait below, whose condition and callbacks take the
        // same mutex. Nothing is waited for here: the first notice must be there once start and
        // write have returned.
        const std::lock_guard<std::mutex> guard (lock);
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_EQ (notices[0], prefix + ": the disk has not answered in 0.2 s at the start; messages are kept in memory and written when it does");
        EXPECT_EQ (numWritten, 0u);
    }

    // It answers: the folder is made and the log catches up.
    ASSERT_TRUE (gate.replaceWithText ("open"));
    EXPECT_TRUE (waitUntil ([&] { const std::lock_guard<std::mutex> guard (lock); return numWritten == 1; }));
    writer.reset();
    gate.deleteFile();

    EXPECT_EQ (loggedIds (folder.getChildFile ("log")), oneTo (1));
    const std::lock_guard<std::mutex> guard (lock);
    // Looked at after the writer is gone, so no further notice can arrive: exactly one for the
    // delay and one for the recovery.
    ASSERT_EQ (notices.size(), 2u);
    EXPECT_EQ (notices[1], prefix + ": the disk answered; the log is open");
}

#endif
