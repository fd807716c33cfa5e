/*
 * Checks a reader of the show log's folder through two ways of opening it, which must give the
 * same answers. The tests write day files into a temporary folder, loop over readerKinds and ask
 * for the list of days, for pieces of a file and for the newest messages. A call takes a deadline
 * and a reason to fill: an empty optional means that it got no answer in time or was stopped,
 * while a file that does not exist is an answer with found unset.
 */
#include "ShowLogCsv.h"
#include "ShowLogReader.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    using Clock = ShowLogReader::Clock;

    struct ReaderKind
    {
        const char* name;
        std::shared_ptr<ShowLogReader> (*open) (const juce::File&);
    };

    const ReaderKind readerKinds[] = { { "helper process", ShowLogReader::open },
                                       { "threads", ShowLogReader::openWithThreads } };

    // Only the first character of cueNumber goes into the bytes, so "7" gives 0x37. juce::Time
    // counts months from 0, so month 11 puts the arrival on 2026-12-16.
    ShownMessage shown (const char* cueNumber, std::uint64_t id)
    {
        const std::vector<juce::uint8> bytes { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, (juce::uint8) cueNumber[0], 0xf7 };
        return { *decodeMsc (bytes.data(), (int) bytes.size()), juce::Time (2026, 11, 16, 20, 0, 0, 0, true), "Desk", bytes, id };
    }
}

TEST (ShowLogReader, ReadsWhatTheFolderHoldsAsTheProgramWould)
{
    // A day longer than one piece, whose newest messages take more than one to read.
    TemporaryFolder folder;
    std::string content = ShowLogCsv::getHeader();

    for (std::uint64_t id = 1; id <= 30000; ++id)
        content += ShowLogCsv::formatLine (shown ("7", id));

    folder.getChildFile ("2026-12-16.csv").replaceWithData (content.data(), content.size());
    // Id 0 in the day before joins on to id 1, so the ids run on across the two files.
    folder.getChildFile ("2026-12-15.csv").replaceWithText (ShowLogCsv::getHeader() + ShowLogCsv::formatLine (shown ("1", 0)));
    folder.getChildFile ("notes.txt").replaceWithText ("not a day");

    for (const auto& kind : readerKinds)
    {
        SCOPED_TRACE (kind.name);
        const auto reader = kind.open (folder.folder);
        const auto deadline = Clock::now() + std::chrono::seconds (60);
        std::string reason;

        const auto days = reader->listDays (true, deadline, reason);
        ASSERT_TRUE (days.has_value()) << reason;
        ASSERT_EQ (days->size(), 2u);
        EXPECT_EQ ((*days)[0].fileName, "2026-12-16.csv");
        EXPECT_EQ ((*days)[0].size, (juce::int64) content.size());

        const auto piece = reader->read ("2026-12-16.csv", 1000, 5000, false, deadline, reason);
        ASSERT_TRUE (piece.has_value()) << reason;
        EXPECT_TRUE (piece->found);
        EXPECT_EQ (piece->bytes, content.substr (1000, 5000));
        EXPECT_EQ (piece->fileSize, (juce::int64) content.size());

        // With the flag set the piece is taken from the file's end: these are its last 100 bytes.
        const auto end = reader->read ("2026-12-16.csv", 0, 100, true, deadline, reason);
        ASSERT_TRUE (end.has_value()) << reason;
        EXPECT_EQ (end->bytes, content.substr (content.size() - 100));

        const auto missing = reader->read ("2026-12-17.csv", 0, 100, false, deadline, reason);
        ASSERT_TRUE (missing.has_value()) << reason;
        EXPECT_FALSE (missing->found);

        // 1000 messages are ids 29001 to 30000, all from the newest day. 30001 is one more than
        // that day holds, so the day before must be read too and the first id is 0.
        for (const std::size_t count : { 1000, 30001 })
        {
            const auto newest = reader->readNewest (count, deadline, reason);
            ASSERT_TRUE (newest.has_value()) << reason;
            EXPECT_EQ (newest->size(), count);
            EXPECT_EQ (newest->back().id, 30000u);
            EXPECT_EQ (newest->front().id, 30001u - count);
        }
    }
}

#if ! JUCE_WINDOWS
TEST (ShowLogReader, AReadThatDoesNotAnswerIsLeftBehindAndTheNextCallIsServed)
{
    // A day that is a pipe with no writer: opening it waits, as a share that stopped
    // answering does, until the test opens its other end.
    for (const auto& kind : readerKinds)
    {
        SCOPED_TRACE (kind.name);
        TemporaryFolder folder;
        folder.getChildFile ("2026-12-15.csv").replaceWithText ("yesterday\r\n");
        const auto pipe = folder.getChildFile ("2026-12-16.csv");
        ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        const auto reader = kind.open (folder.folder);
        std::string reason;

        const auto start = Clock::now();
        EXPECT_FALSE (reader->read ("2026-12-16.csv", 0, 100, false, start + std::chrono::milliseconds (300), reason).has_value());
        // Guards against a call that fails early for some other reason and so never waited on the
        // pipe.
        EXPECT_GE (Clock::now() - start, std::chrono::milliseconds (300));
        EXPECT_NE (reason.find ("not answering"), std::string::npos) << reason;

        const auto piece = reader->read ("2026-12-15.csv", 0, 100, false, Clock::now() + std::chrono::seconds (60), reason);
        ASSERT_TRUE (piece.has_value()) << reason;
        EXPECT_EQ (piece->bytes, "yesterday\r\n");

        // Stopped, it fails at once, however long the deadline.
        reader->stop();
        EXPECT_FALSE (reader->listDays (false, Clock::now() + std::chrono::hours (1), reason).has_value());

        // The reader left behind ends once the pipe answers.
        const auto writer = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails while nobody has the pipe open for reading, so a
        // descriptor here shows that the reader left behind is still waiting. Closing it again
        // gives that reader the end of the file.
        EXPECT_GE (writer, 0);
        ::close (writer);
    }
}
#endif
