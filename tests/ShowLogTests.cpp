/*
 * Checks the show log from the text of one field up to whole folders of day files. Messages are
 * made from raw MSC bytes by shown(), go through a ShowLogWriter held by the Writer fixture, and
 * are compared byte for byte with what ShowLogCsv formats, then read back through ShowLogCsv or
 * ShowLogFolder. The writer reports through callbacks, so tests wait on the fixture's count before
 * they look at a file. Alerts take the same way through the writer but have files of their own and
 * are not counted, so their test polls the files instead.
 */
#include "MscJson.h"
#include "ShowLogAlerts.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"
#include "ShowLogWriter.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <mutex>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <sys/resource.h>
#endif

namespace
{
    // Builds a Go to device 1 whose cue is the text's characters as bytes: "12.5" becomes 31 32 2E
    // 35 before the closing F7. The result of decodeMsc is used unchecked, so cueNumber has to be
    // one that it accepts.
    ShownMessage shown (const juce::String& cueNumber, juce::Time arrival, const juce::String& source, std::uint64_t id)
    {
        ShownMessage message;
        std::vector<juce::uint8> bytes { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };

        for (auto c : cueNumber)
            bytes.push_back ((juce::uint8) c);

        bytes.push_back (0xf7);
        message.msc = *decodeMsc (bytes.data(), (int) bytes.size());
        message.bytes = bytes;
        message.arrival = arrival;
        message.source = source;
        message.id = id;
        return message;
    }

    // Takes the month as people and file names write it, 1 to 12, where juce::Time counts from 0.
    // The last argument makes it local time, which is what decides the day a message belongs to.
    juce::Time localTime (int year, int month, int day, int hours, int minutes, int seconds, int ms)
    {
        return juce::Time (year, month - 1, day, hours, minutes, seconds, ms, true);
    }

    // Gives the bytes as they are, line ends included, so that comparisons see a stray or missing
    // CR. A file that does not exist reads as an empty string.
    std::string readAll (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return { (const char*) data.getData(), data.getSize() };
    }

    // Short waits keep the tests quick. The test of a folder that cannot be written sleeps for 60
    // ms to get past the 50 ms retry interval, so the two have to be changed together.
    ShowLogTiming fastTiming()
    {
        ShowLogTiming timing;
        timing.syncDelay = std::chrono::milliseconds (20);
        timing.retryInterval = std::chrono::milliseconds (50);
        return timing;
    }

    /** A writer whose batches and notices are collected as they come. */
    struct Writer
    {
        explicit Writer (const juce::File& folderToUse, ShowLogTiming timing = fastTiming())
            : folder (folderToUse)
        {
            std::string reason;
            writer = ShowLogWriter::open (folder, reason, timing);
            EXPECT_NE (writer, nullptr) << reason;
            writer->start ({ [this] (ShowLogWriter::Batch batch)
                             {
                                 // The test's own thread reads the results under this same lock,
                                 // in waitFor and getNotices.
                                 const std::lock_guard<std::mutex> guard (lock);

                                 // Each message goes on only once its line is in the file.
                                 for (const auto& message : batch)
                                     linesOnArrival.push_back (readAll (folder.getChildFile (ShowLogFolder::getFileName (message.arrival))).find (ShowLogCsv::formatLine (message)) != std::string::npos);

                                 // Counts messages handed on, whether or not their lines could be
                                 // written: after a failed write the count still grows, and
                                 // linesOnArrival holds false for them.
                                 numWritten += batch.size();
                             },
                             [this] (const std::string& notice)
                             {
                                 const std::lock_guard<std::mutex> guard (lock);
                                 notices.push_back (notice);
                             } });
        }

        // The count runs over the fixture's whole life, so a second wait asks for the total so far
        // and not for the size of the last batch. The lock is taken anew for each look, which lets
        // the callbacks in between.
        bool waitFor (std::size_t count)
        {
            return waitUntil ([&] { const std::lock_guard<std::mutex> guard (lock); return numWritten >= count; });
        }

        // Returns a copy, so that the caller can look through it without the lock while more
        // notices may come.
        std::vector<std::string> getNotices()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return notices;
        }

        juce::File folder;
        std::unique_ptr<ShowLogWriter> writer;
        std::mutex lock;
        // One entry for each message handed on, in order: whether its line was already in its
        // day's file at that moment.
        std::vector<bool> linesOnArrival;
        std::vector<std::string> notices;
        std::size_t numWritten = 0;
    };
}

// The cases fix the rules of a field. It is put in quotes and its own quotes are doubled. An
// apostrophe goes before =, +, -, @, tab or CR at the start, and before =, +, - or @ after a
// comma, semicolon or tab, where a spreadsheet might split the text. Apostrophes already standing
// before such a character get one more, so that reading can take one off: '=x is written ''=x.
// Elsewhere the text stays as it is, as in 1.5=2 and a;b=c.
TEST (ShowLogCsv, FieldsAreQuotedAndMadeToReadAsText)
{
    struct Case
    {
        std::string text, expected;
    };

    const Case cases[] =
    {
        { "Desk A",                 "\"Desk A\"" },
        { "",                       "\"\"" },
        { "Desk, stage left",       "\"Desk, stage left\"" },
        { "the \"big\" desk",       "\"the \"\"big\"\" desk\"" },
        { "two\r\nlines",           "\"two\r\nlines\"" },
        { "one\nline end",          "\"one\nline end\"" },
        { "=HYPERLINK(\"x\")",      "\"'=HYPERLINK(\"\"x\"\")\"" },
        { "+1",                     "\"'+1\"" },
        { "-1",                     "\"'-1\"" },
        { "@SUM(A1)",               "\"'@SUM(A1)\"" },
        { "\tcmd",                  "\"'\tcmd\"" },
        { "\rcmd",                  "\"'\rcmd\"" },
        { "'=already marked",       "\"''=already marked\"" },
        { "''=twice",               "\"'''=twice\"" },
        { "'quoted name'",          "\"'quoted name'\"" },
        { "1.5=2",                  "\"1.5=2\"" },
        { "Pupitre é",              "\"Pupitre é\"" },
        { "x;=1+1",                 "\"x;'=1+1\"" },
        { "a,@b",                   "\"a,'@b\"" },
        { "a\t-b",                  "\"a\t'-b\"" },
        { "a;'=b",                  "\"a;''=b\"" },
        { "a;'b",                   "\"a;'b\"" },
        { "a;b=c",                  "\"a;b=c\"" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (ShowLogCsv::formatField (c.text), c.expected) << c.text;

        // And what is written reads back as it was.
        const auto records = ShowLogCsv::parse (ShowLogCsv::formatField (c.text) + ",x\r\n");
        // The second field x shows where the first one ended: separators and line ends inside the
        // quotes must make neither another field nor another record.
        ASSERT_EQ (records.size(), 1u) << c.text;
        ASSERT_EQ (records[0].size(), 2u) << c.text;
    }
}

// Pins the format as literal text, since most other tests build what they expect with formatLine
// itself and would not notice a changed column.
TEST (ShowLogCsv, ALineHasEveryColumnAndTheHeaderNamesThem)
{
    const auto arrival = localTime (2026, 12, 16, 21, 43, 7, 512);
    auto message = shown ("12.5", arrival, "Desk, \"A\"", 1765900000000000);
    // The bytes name no list, so the 3 in the List column can only come from this field.
    message.msc.cueList = "3";

    EXPECT_EQ (ShowLogCsv::getHeader(), "Time,Source,Device id,Command format,Command,Cue,List,Path,Bytes,Id,MSC time,Timecode\r\n");
    EXPECT_EQ (ShowLogCsv::formatLine (message),
               formatIsoTime (arrival).toStdString() + ",\"Desk, \"\"A\"\"\",1,\"Lighting\",\"Go\",\"12.5\",\"3\",\"\","
               "F0 7F 01 02 01 01 31 32 2E 35 F7,1765900000000000,,\r\n");

    // A TIMED_GO's time, and the timecode it arrived at.
    message.bytes = { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x04, 0x41, 0x00, 0x00, 0x02, 0x00, 0x35, 0xf7 };
    // Only the bytes and the timecode have changed while msc still holds the Go, so the MSC time
    // column must come from the bytes. Hour byte 0x41 holds hour 1 together with the frame rate,
    // and frame byte 0x02 gives the 02 after the semicolon.
    message.timecode = "01:00:10:05";
    EXPECT_EQ (ShowLogCsv::formatLine (message).substr (ShowLogCsv::formatLine (message).find ("F7,")),
               "F7,1765900000000000,01:00:00;02,01:00:10:05\r\n");
    const auto line = ShowLogCsv::formatLine (message);
    // The date takes 10 characters, the T one and the time 12, so the offset's sign stands at
    // index 23. The offset itself depends on the machine's time zone and is not compared.
    EXPECT_EQ (line.substr (0, 23), "2026-12-16T21:43:07.512") << "local time to the millisecond";
    EXPECT_TRUE (line[23] == '+' || line[23] == '-') << "with its offset";
}

// The columns and the message differ on purpose: the columns are worked out from the bytes for any
// command that names a cue, while a message read back has to hold just what decodeMsc makes of
// those bytes.
TEST (ShowLogCsv, TheCueColumnsSayTheCueThatEachCommandNamesWhileTheMessageReadsBackAsTheWindowShowsIt)
{
    // Cue 5, list 2, path 9 after each command's own bytes (a TIMED_GO's five of time).
    struct Case
    {
        std::vector<juce::uint8> bytes;
        std::vector<std::string> cueListPath;
    };

    // Cue, list and path as characters with 0x00 between them, then the closing F7.
    const std::vector<juce::uint8> cue { 0x35, 0x00, 0x32, 0x00, 0x39, 0xf7 };
    const auto withCue = [&] (std::vector<juce::uint8> start)
    {
        // start is the lambda's own copy, so the table's rows do not affect one another.
        start.insert (start.end(), cue.begin(), cue.end());
        return start;
    };

    const Case cases[] =
    {
        { withCue ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 }), { "5", "2", "9" } },                                 // GO
        { withCue ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x02 }), { "5", "2", "9" } },                                 // STOP
        { withCue ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x03 }), { "5", "2", "9" } },                                 // RESUME
        { withCue ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x04, 0x00, 0x00, 0x05, 0x00, 0x00 }), { "5", "2", "9" } },   // TIMED_GO
        { withCue ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x05 }), { "5", "2", "9" } },                                 // LOAD
        { withCue ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x0b }), { "5", "2", "9" } },                                 // GO_OFF
        { withCue ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x10 }), { "5", "2", "9" } },                                 // GO/JAM_CLOCK
        { { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x02, 0xf7 }, { "", "", "" } },                                         // STOP of all
        { { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x0a, 0xf7 }, { "", "", "" } },                                         // RESET names none
    };

    for (const auto& c : cases)
    {
        ShownMessage message;
        message.msc = *decodeMsc (c.bytes.data(), (int) c.bytes.size());
        message.bytes = c.bytes;
        message.arrival = localTime (2026, 12, 16, 21, 0, 0, 0);
        message.id = 7;

        const auto records = ShowLogCsv::parse (ShowLogCsv::formatLine (message));
        ASSERT_EQ (records.size(), 1u);
        // Counted from 0, Cue, List and Path are columns 5, 6 and 7 of the header.
        const std::vector<std::string> columns (records[0].begin() + 5, records[0].begin() + 8);
        EXPECT_EQ (columns, c.cueListPath) << ShowLogCsv::formatHex (c.bytes);

        const auto read = ShowLogCsv::readRecord (records[0]);
        ASSERT_TRUE (read.has_value());
        // A reader that filled the message from the three columns would fail here wherever they
        // say more than the decoded message does.
        EXPECT_EQ (read->msc, message.msc) << "the window's fields, a GO's cue alone: " << ShowLogCsv::formatHex (c.bytes);
    }
}

// The command format 7E and the command 55 have no names. The line is still written and their
// codes can be found in the Bytes column, so nothing of the message is lost.
TEST (ShowLogCsv, CodesOutsideTheTablesLeaveTheirNamesEmpty)
{
    const std::vector<juce::uint8> bytes { 0xf0, 0x7f, 0x05, 0x02, 0x7e, 0x55, 0xf7 };
    ShownMessage message;
    message.msc = *decodeMsc (bytes.data(), (int) bytes.size());
    message.bytes = bytes;
    message.arrival = localTime (2026, 1, 2, 3, 4, 5, 6);
    message.id = 9;

    const auto fields = ShowLogCsv::parse (ShowLogCsv::formatLine (message));
    ASSERT_EQ (fields.size(), 1u);
    // All twelve columns are there even when empty. Parsed, a quoted empty field and one with
    // nothing between its commas are the same.
    const std::vector<std::string> expected { formatIsoTime (message.arrival).toStdString(), "", "5", "", "", "", "", "",
                                              "F0 7F 05 02 7E 55 F7", "9", "", "" };
    EXPECT_EQ (fields[0], expected);
}

// The sources are the hard part: texts that get an apostrophe, texts that look as if they already
// had one, and texts with separators and line ends. =x and '=x have to come back as two different
// sources, written as '=x and ''=x.
TEST (ShowLogCsv, ALineReadsBackAsTheMessageItWasWrittenFor)
{
    for (const auto* source : { "Desk A", "=cmd|' /C calc'!A0", "'=x", "''=x", "'x", "two\r\nlines, \"quoted\"", "",
                                "x;=1+1", "a\t-b;;+c", "a,'@b\n'=c", ";", "'" })
    {
        const auto message = shown ("7", localTime (2026, 12, 16, 23, 59, 59, 900), source, 42);
        const auto records = ShowLogCsv::parse (ShowLogCsv::getHeader() + ShowLogCsv::formatLine (message));
        // Two records, the header and the message, even for a source with a line end in it.
        ASSERT_EQ (records.size(), 2u) << source;
        EXPECT_FALSE (ShowLogCsv::readRecord (records[0]).has_value()) << "the header is no message";

        const auto read = ShowLogCsv::readRecord (records[1]);
        ASSERT_TRUE (read.has_value()) << source;
        EXPECT_EQ (read->source, juce::String (source));
        EXPECT_EQ (read->msc, message.msc);
        EXPECT_EQ (read->bytes, message.bytes);
        EXPECT_EQ (read->arrival, message.arrival);
        EXPECT_EQ (read->id, 42u);
    }
}

// The rows from the second to the fifth have the ten columns of a day without timecode, so that
// each is refused for its one defect: an id that is no number, bytes that end in half a pair, 7E
// in place of 7F, and a time that is none.
TEST (ShowLogCsv, DamagedLinesAreNoMessages)
{
    const auto line = ShowLogCsv::formatLine (shown ("7", localTime (2026, 12, 16, 10, 0, 0, 0), "A", 42));
    const std::string damaged[] =
    {
        line.substr (0, line.size() / 2) + "\r\n",              // cut off and closed by the next run
        "2026-12-16T10:00:00.000+00:00,A,1,,,,,,F0 7F 01 02 01 01 37 F7,not a number\r\n",
        "2026-12-16T10:00:00.000+00:00,A,1,,,,,,F0 7F 01 0,42\r\n",
        "2026-12-16T10:00:00.000+00:00,A,1,,,,,,F0 7E 01 02 01 01 F7,42\r\n",   // no MSC
        "yesterday,A,1,,,,,,F0 7F 01 02 01 01 37 F7,42\r\n",
        "a,b,c\r\n",
        "\r\n",
    };

    // A text from which parse gets no record at all passes as well, as it yields no message
    // either.
    for (const auto& text : damaged)
        for (const auto& record : ShowLogCsv::parse (text))
            EXPECT_FALSE (ShowLogCsv::readRecord (record).has_value()) << text;

    // Without its CR LF a last line may still be in the middle of being written, so parse leaves
    // it out instead of giving a shortened record.
    EXPECT_TRUE (ShowLogCsv::parse (line.substr (0, line.size() - 2)).empty()) << "a last line without its end is not read";
}

// The file is chosen by a message's arrival and not by the clock or the batch: the first batch
// here spans midnight, so its two messages, 200 ms apart, go to two files.
TEST (ShowLogWriter, EachDayHasItsFileWithTheHeaderOnce)
{
    TemporaryFolder folder;

    {
        Writer writer (folder.folder);
        writer.writer->write ({ shown ("1", localTime (2026, 12, 16, 23, 59, 59, 900), "A", 1),
                                shown ("2", localTime (2026, 12, 17, 0, 0, 0, 100), "A", 2) });
        writer.writer->write ({ shown ("3", localTime (2026, 12, 17, 0, 0, 1, 0), "B", 3) });
        ASSERT_TRUE (writer.waitFor (3));
        // The callback looked each line up in the file before it was counted, so this shows that
        // writing comes before handing on.
        EXPECT_EQ (writer.linesOnArrival, std::vector<bool> (3, true));
    }

    const auto day1 = readAll (folder.getChildFile ("2026-12-16.csv"));
    const auto day2 = readAll (folder.getChildFile ("2026-12-17.csv"));
    EXPECT_EQ (day1, ShowLogCsv::getHeader() + ShowLogCsv::formatLine (shown ("1", localTime (2026, 12, 16, 23, 59, 59, 900), "A", 1)));
    EXPECT_EQ (day2, ShowLogCsv::getHeader() + ShowLogCsv::formatLine (shown ("2", localTime (2026, 12, 17, 0, 0, 0, 100), "A", 2))
                                             + ShowLogCsv::formatLine (shown ("3", localTime (2026, 12, 17, 0, 0, 1, 0), "B", 3)));

    // A later run appends to the day's file, with no second header.
    {
        // A new fixture counts from 0 again, hence the wait for 1 and not for 4.
        Writer writer (folder.folder);
        writer.writer->write ({ shown ("4", localTime (2026, 12, 17, 9, 0, 0, 0), "A", 4) });
        ASSERT_TRUE (writer.waitFor (1));
    }

    EXPECT_EQ (readAll (folder.getChildFile ("2026-12-17.csv")),
               day2 + ShowLogCsv::formatLine (shown ("4", localTime (2026, 12, 17, 9, 0, 0, 0), "A", 4)));
}

// What is in the file already stays byte for byte, even if it is not the log's own. As the last
// line has no end, a CR LF must come first, or the new line would run on from the cut one and both
// would be lost to a reader.
TEST (ShowLogWriter, AFileOfSomeoneElsesIsOnlyAddedTo)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("2026-12-16.csv");
    const std::string before = "edited by hand\r\nTime,Source\r\n2026-12-16T10:00:00.0";   // cut off by a crash
    file.replaceWithData (before.data(), before.size());
    const auto message = shown ("5", localTime (2026, 12, 16, 11, 0, 0, 0), "A", 5);

    {
        Writer writer (folder.folder);
        writer.writer->write ({ message });
        ASSERT_TRUE (writer.waitFor (1));
    }

    // Not begun with the timecode columns, it goes on without them.
    std::vector<std::size_t> ends;
    EXPECT_EQ (readAll (file), before + "\r\n" + ShowLogCsv::withoutTimecode (ShowLogCsv::formatLine (message), ends));
    // The edited line, the short header and the cut line are passed over as no messages, which
    // leaves only the new one.
    const auto kept = ShowLogFolder::readNewest (folder.folder, 10);
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (kept[0].id, 5u);
}

// A plain CR LF would not end a line cut inside quotes: it would count as part of the field, and
// the lines after it would be swallowed too. The writer therefore has to close the quote first.
TEST (ShowLogWriter, ALineCutInsideAQuotedFieldIsClosedAsOneRecord)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("2026-12-16.csv");
    const auto first = shown ("1", localTime (2026, 12, 16, 10, 0, 0, 0), "Desk \"A\", left", 1);
    const auto whole = ShowLogCsv::getHeader() + ShowLogCsv::formatLine (first);
    const auto line = ShowLogCsv::formatLine (first);
    const auto cut = whole + line.substr (0, line.find ("Desk") + 4);    // inside the source's quotes
    // Makes sure that the cut is where the test needs it: whole lines have an even number of
    // quotes, so an odd total means that one is still open.
    ASSERT_EQ (std::count (cut.begin(), cut.end(), '"') % 2, 1) << cut;
    file.replaceWithData (cut.data(), cut.size());
    const auto next = shown ("2", localTime (2026, 12, 16, 11, 0, 0, 0), "B", 2);

    {
        Writer writer (folder.folder);
        writer.writer->write ({ next });
        ASSERT_TRUE (writer.waitFor (1));
    }

    // Nothing before is changed; the cut line is one record, and the next reads whole.
    EXPECT_EQ (readAll (file), cut + "\"\r\n" + ShowLogCsv::formatLine (next));
    const auto records = ShowLogCsv::parse (readAll (file));
    // The header, the first message, the cut line and the next message.
    ASSERT_EQ (records.size(), 4u);
    EXPECT_FALSE (ShowLogCsv::readRecord (records[2]).has_value());
    const auto read = ShowLogCsv::readRecord (records[3]);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->id, 2u);

    const auto kept = ShowLogFolder::readNewest (folder.folder, 10);
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (kept[0].source, "Desk \"A\", left");
    EXPECT_EQ (kept[1].source, "B");
}

// On Windows the open file can be neither removed nor renamed.
#if ! JUCE_WINDOWS
TEST (ShowLogWriter, AFileRemovedWhileOpenIsStartedAnew)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("2026-12-16.csv");
    Writer writer (folder.folder);
    writer.writer->write ({ shown ("1", localTime (2026, 12, 16, 11, 0, 0, 0), "A", 1) });
    ASSERT_TRUE (writer.waitFor (1));

    // The open file keeps its identity through a rename, so a writer that just wrote on would add
    // to renamed.csv and leave nothing under the day's name. It has to notice this before the
    // second message.
    ASSERT_TRUE (file.moveFileTo (folder.getChildFile ("renamed.csv")));
    writer.writer->write ({ shown ("2", localTime (2026, 12, 16, 11, 0, 1, 0), "A", 2) });
    ASSERT_TRUE (writer.waitFor (2));

    EXPECT_EQ (readAll (file), ShowLogCsv::getHeader() + ShowLogCsv::formatLine (shown ("2", localTime (2026, 12, 16, 11, 0, 1, 0), "A", 2)));
    // Starting the file anew is no failure, so nothing is said about it.
    EXPECT_TRUE (writer.getNotices().empty());
}
#endif

// While the folder cannot be written, messages are still handed on, one notice is given for the
// whole spell, and what was missed is counted but not written later.
TEST (ShowLogWriter, AFolderThatCannotBeWrittenIsSaidOnceTriedAgainAndCounted)
{
    TemporaryFolder parent;
    const auto folder = parent.getChildFile ("log");
    Writer writer (folder);

    // A file where the folder should be: nothing can be written into it.
    ASSERT_TRUE (folder.deleteRecursively());
    // A plain file under the folder's name makes both creating the folder and opening a file in it
    // fail.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    for (int i = 1; i <= 3; ++i)
        writer.writer->write ({ shown (juce::String (i), localTime (2026, 12, 16, 11, 0, i, 0), "A", (std::uint64_t) i) });

    ASSERT_TRUE (writer.waitFor (3)) << "the messages go on all the same";
    // Three failed messages but one notice: a further one comes only when writing works again.
    ASSERT_EQ (writer.getNotices().size(), 1u);
    // rfind from position 0 tests only for the beginning. The reason that follows the colon comes
    // from the system and may differ.
    EXPECT_EQ (writer.getNotices()[0].rfind ("show log " + folder.getChildFile ("2026-12-16.csv").getFullPathName().toStdString() + ": ", 0), 0u)
        << writer.getNotices()[0];

    ASSERT_TRUE (folder.deleteFile());
    // Longer than fastTiming's retry interval of 50 ms, so that the next message makes the writer
    // try again instead of being counted as the fourth one missed.
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    writer.writer->write ({ shown ("4", localTime (2026, 12, 16, 11, 0, 4, 0), "A", 4) });
    ASSERT_TRUE (writer.waitFor (4));

    ASSERT_EQ (writer.getNotices().size(), 2u);
    EXPECT_EQ (writer.getNotices()[1], "show log " + folder.getChildFile ("2026-12-16.csv").getFullPathName().toStdString()
                                       + ": writing again; 3 message(s) in between were not written");
    // The folder is there again and the file begins with its header. Messages 1 to 3 are missing
    // from it, as the second notice says.
    EXPECT_EQ (readAll (folder.getChildFile ("2026-12-16.csv")),
               ShowLogCsv::getHeader() + ShowLogCsv::formatLine (shown ("4", localTime (2026, 12, 16, 11, 0, 4, 0), "A", 4)));
}

#if ! JUCE_WINDOWS
// When a write gets only part of a batch into the file, the writer has to take that part back out,
// so that the file ends with the last whole line.
TEST (ShowLogWriter, AWriteCutShortLeavesOnlyWholeLines)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("2026-12-16.csv");
    const auto first = shown ("1", localTime (2026, 12, 16, 11, 0, 0, 0), "A", 1);
    const auto whole = ShowLogCsv::getHeader() + ShowLogCsv::formatLine (first);

    // A file size limit stands in for a full disk: the second batch fits only in part.
    // The writer process has it from the start, as it has the program's limits.
    std::signal (SIGXFSZ, SIG_IGN);
    // The header and the first line fit, with 40 bytes to spare. One more line is longer than
    // that, as its time alone takes 29 characters, so the second batch is cut in its first line.
    // Only the soft limit is lowered, which lets the test raise it again. Without ignoring
    // SIGXFSZ, reaching the limit would end the process instead of failing the write.
    const rlimit limit { (rlim_t) whole.size() + 40, RLIM_INFINITY };
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);

    Writer writer (folder.folder);
    writer.writer->write ({ first });
    const auto firstWritten = writer.waitFor (1);
    writer.writer->write ({ shown ("2", localTime (2026, 12, 16, 11, 0, 1, 0), "A", 2),
                            shown ("3", localTime (2026, 12, 16, 11, 0, 2, 0), "A", 3) });
    // Both messages are handed on although neither could be kept.
    const auto written = writer.waitFor (3);

    // The limit and the signal are put back before anything is asserted, because a failed ASSERT
    // leaves the test at once and the tests after it would run under the limit.
    const rlimit none { RLIM_INFINITY, RLIM_INFINITY };
    setrlimit (RLIMIT_FSIZE, &none);
    std::signal (SIGXFSZ, SIG_DFL);

    ASSERT_TRUE (firstWritten);
    ASSERT_TRUE (written);
    EXPECT_EQ (readAll (file), whole);
    ASSERT_EQ (writer.getNotices().size(), 1u);
    EXPECT_NE (writer.getNotices()[0].find ("File too large"), std::string::npos) << writer.getNotices()[0];
}
#endif

// The ids carry the day, 140 to 142, 150 to 152 and 160 to 162. The newest five therefore take all
// of the 16th and the last two of the 15th, and come back oldest first.
TEST (ShowLogFolder, TheNewestMessagesComeFromTheNewestDays)
{
    TemporaryFolder folder;

    {
        Writer writer (folder.folder);

        for (int day = 14; day <= 16; ++day)
            for (int i = 0; i < 3; ++i)
                writer.writer->write ({ shown (juce::String (day * 10 + i), localTime (2026, 12, day, 10, 0, i, 0), "A", (std::uint64_t) (day * 10 + i)) });

        ASSERT_TRUE (writer.waitFor (9));
        // The text after << is put together only if the check fails, so the first notice is not
        // asked for when there are none.
        EXPECT_TRUE (writer.getNotices().empty()) << writer.getNotices()[0];
    }

    // Neither name is exactly a day's, so these two must show up neither among the messages nor in
    // the list of days.
    folder.getChildFile ("notes.csv").replaceWithText ("not a day\n");
    folder.getChildFile ("2026-12-15.csv.bak").replaceWithText ("nor this\n");

    std::vector<std::uint64_t> ids;

    for (const auto& message : ShowLogFolder::readNewest (folder.folder, 5))
        ids.push_back (message.id);

    EXPECT_EQ (ids, (std::vector<std::uint64_t> { 151, 152, 160, 161, 162 }));

    // Days are listed newest first, the other way round from the messages.
    const auto days = ShowLogFolder::listDays (folder.folder);
    ASSERT_EQ (days.size(), 3u);
    EXPECT_EQ (days[0].fileName, "2026-12-16.csv");
    EXPECT_EQ (days[2].fileName, "2026-12-14.csv");
    EXPECT_EQ (days[0].size, folder.getChildFile ("2026-12-16.csv").getSize());
}

TEST (ShowLogFolder, TheNewestAreReadFromTheEndOfALongDay)
{
    // About 3 MB: far more than the first piece read from its end. A source with line
    // ends in it here and there, as a line end inside a quoted field could mislead a
    // reader that starts in the middle.
    TemporaryFolder folder;
    std::string content = ShowLogCsv::getHeader();

    // Every 97th message has the source with a line end in it, so a piece may well begin close to
    // one, wherever the reader starts.
    for (std::uint64_t id = 1; id <= 30000; ++id)
        content += ShowLogCsv::formatLine (shown ("7", localTime (2026, 12, 16, 20, 0, 0, 0), id % 97 == 0 ? "two\r\nlines" : "Desk", id));

    folder.getChildFile ("2026-12-16.csv").replaceWithData (content.data(), content.size());
    folder.getChildFile ("2026-12-15.csv").replaceWithText (ShowLogCsv::getHeader()
                                                            + ShowLogCsv::formatLine (shown ("1", localTime (2026, 12, 15, 20, 0, 0, 0), "Old", 0)));

    // A small part of the day, all but its first message, exactly the day, and one more than it
    // holds, which brings in the day before.
    for (const std::size_t count : { 1000, 29999, 30000, 30001 })
    {
        const auto kept = ShowLogFolder::readNewest (folder.folder, count);
        ASSERT_EQ (kept.size(), std::min<std::size_t> (count, 30001)) << count;
        EXPECT_EQ (kept.back().id, 30000u) << count;

        // A message lost or read twice where two pieces meet would break the run of ids.
        for (std::size_t i = 1; i < kept.size(); ++i)
            ASSERT_EQ (kept[i].id, kept[i - 1].id + 1) << count << ": every one, in order";

        // The first id is 30001 - count: 29001, 2, 1 and 0. The count is asked about first because
        // id 0 is a multiple of 97 too, but its source is Old.
        EXPECT_EQ (kept.front().source, count > 30000 ? "Old" : (kept.front().id % 97 == 0 ? "two\r\nlines" : "Desk")) << count;
    }
}

// Only the shape of the name is looked at, digits in their places and .csv in small letters, so
// 0000-00-00.csv passes although there is no such day. Anything with a path in it is refused,
// which keeps a name from leading out of the folder.
TEST (ShowLogFolder, OnlyDayNamesAreDayFiles)
{
    for (const auto* name : { "2026-12-16.csv", "0000-00-00.csv" })
        EXPECT_TRUE (ShowLogFolder::isDayFileName (name)) << name;

    for (const auto* name : { "", "2026-12-16", "2026-12-16.csv.bak", "../2026-12-16.csv", "2026-12-1x.csv", "2026_12_16.csv",
                              "2026-12-16.CSV", "..", "2026-12-16.csv/", "%2e%2e", "2026-12-16.cs" })
        EXPECT_FALSE (ShowLogFolder::isDayFileName (name)) << name;

    // The last millisecond of a day still belongs to it, and month and day are filled up to two
    // digits.
    EXPECT_EQ (ShowLogFolder::getFileName (localTime (2026, 1, 2, 23, 59, 59, 999)), "2026-01-02.csv");
}

#if JUCE_LINUX
// The checks are EXPECTs, so that a failing one does not keep the test from putting the variable
// back at the end.
TEST (ShowLogFolder, TheDefaultFollowsXdgStateHome)
{
    const auto home = juce::File ("~").getFullPathName();
    const auto before = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});

    setenv ("XDG_STATE_HOME", "/var/lib/cindravox", 1);
    EXPECT_EQ (ShowLogFolder::getDefault().getFullPathName(), "/var/lib/cindravox/cindravox/show-log");

    // The XDG rules have relative paths ignored, so this gives the same folder as no variable at
    // all.
    setenv ("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ (ShowLogFolder::getDefault().getFullPathName(), home + "/.local/state/cindravox/show-log");

    unsetenv ("XDG_STATE_HOME");
    EXPECT_EQ (ShowLogFolder::getDefault().getFullPathName(), home + "/.local/state/cindravox/show-log");

    // If the variable was unset or empty before, it stays unset.
    if (before.isNotEmpty())
        setenv ("XDG_STATE_HOME", before.toRawUTF8(), 1);
}
#endif

// The header already in a file decides the columns for the rest of that day, so that its lines
// match it. The next day begins with the full header.
TEST (ShowLogWriter, ADayKeepsTheColumnsItWasBegunWithAndBothRead)
{
    TemporaryFolder folder;
    const auto before = folder.getChildFile ("2026-12-16.csv");
    std::vector<std::size_t> ends;
    const auto old = ShowLogCsv::getHeaderWithoutTimecode()
                   + ShowLogCsv::withoutTimecode (ShowLogCsv::formatLine (shown ("1", localTime (2026, 12, 16, 10, 0, 0, 0), "A", 1)), ends);
    before.replaceWithData (old.data(), old.size());

    auto same = shown ("2", localTime (2026, 12, 16, 11, 0, 0, 0), "A", 2);
    // Has a timecode so that the test can see it left out of the older day's file.
    same.timecode = "01:00:10:05";
    auto next = shown ("3", localTime (2026, 12, 17, 9, 0, 0, 0), "A", 3);
    next.timecode = "02:00:00:00";

    {
        Writer writer (folder.folder);
        writer.writer->write ({ same, next });
        ASSERT_TRUE (writer.waitFor (2));
    }

    EXPECT_EQ (readAll (before), old + ShowLogCsv::withoutTimecode (ShowLogCsv::formatLine (same), ends));
    EXPECT_EQ (readAll (folder.getChildFile ("2026-12-17.csv")), ShowLogCsv::getHeader() + ShowLogCsv::formatLine (next));
    // The last 15 characters are two commas, 11 of timecode and the CR LF. The commas stand
    // together because a Go has no MSC time.
    EXPECT_EQ (ShowLogCsv::formatLine (next).substr (ShowLogCsv::formatLine (next).size() - 15), ",,02:00:00:00\r\n");

    const auto kept = ShowLogFolder::readNewest (folder.folder, 10);
    ASSERT_EQ (kept.size(), 3u);
    EXPECT_EQ (kept[0].msc.cueNumber, "1");
    // This is the message that was given 01:00:10:05: what the file has no column for is gone
    // after reading back.
    EXPECT_EQ (kept[1].timecode, "") << "a day without the column has no timecode";
    EXPECT_EQ (kept[2].timecode, "02:00:00:00");
}

namespace
{
    // Fills in the two texts that are the same for all the alerts here, leaving the caller those
    // that the test varies.
    ShowLogAlerts::Entry loggedAlert (juce::Time time, const std::string& kind, const juce::String& cue, const juce::String& text)
    {
        return { time, kind, "lighting.1.1", cue, "UDP 127.0.0.1", text };
    }
}

// Alerts and messages go through the same writer, mixed, and must end up in separate files for the
// day of their own time.
TEST (ShowLogWriter, AlertsLandWholeAndInOrderInTheirDaysAlertsFileBesideTheMessages)
{
    TemporaryFolder folder;

    // Texts that a careless writer would cut or let a spreadsheet run: a comma, quotes,
    // a line end, a formula; and a pair either side of midnight.
    const std::vector<ShowLogAlerts::Entry> alerts {
        loggedAlert (localTime (2026, 12, 16, 23, 59, 59, 500), "skipped", "39", "LX skipped 39: 38 \xe2\x86\x92 40"),
        loggedAlert (localTime (2026, 12, 17, 0, 0, 0, 200), "not-followed", "12", "SQ 12 did not follow LX 40, \"at once\""),
        loggedAlert (localTime (2026, 12, 17, 0, 0, 1, 0), "behind", "23", "=1+1\r\nbackup behind at 23"),
        loggedAlert (localTime (2026, 12, 17, 0, 0, 2, 0), "in-step", "23", "backup in step"),
    };

    const auto day1 = folder.getChildFile ("2026-12-16.alerts.csv");
    const auto day2 = folder.getChildFile ("2026-12-17.alerts.csv");
    const auto expected1 = ShowLogAlerts::getHeader() + ShowLogAlerts::formatLine (alerts[0]);
    const auto expected2 = ShowLogAlerts::getHeader() + ShowLogAlerts::formatLine (alerts[1])
                         + ShowLogAlerts::formatLine (alerts[2]) + ShowLogAlerts::formatLine (alerts[3]);

    {
        Writer writer (folder.folder);
        writer.writer->write ({ shown ("1", localTime (2026, 12, 16, 23, 59, 59, 0), "A", 1) });

        for (const auto& alert : alerts)
            writer.writer->writeAlert (alert);

        writer.writer->write ({ shown ("2", localTime (2026, 12, 17, 0, 0, 3, 0), "A", 2) });
        // Counts the two messages only. The alerts do not come through the batch callback, so the
        // next line polls their files until they hold exactly the expected text.
        ASSERT_TRUE (writer.waitFor (2));
        ASSERT_TRUE (waitUntil ([&] { return readAll (day1) == expected1 && readAll (day2) == expected2; }))
            << readAll (day1) << "\n" << readAll (day2);
        EXPECT_TRUE (writer.getNotices().empty());
    }

    // They read back as given, and stay out of the day's file and the list of days.
    auto back = ShowLogAlerts::read (readAll (day1));
    const auto rest = ShowLogAlerts::read (readAll (day2));
    // The first day's alerts and then the second's give the order in which they were written, so
    // index i means the same alert in both lists.
    back.insert (back.end(), rest.begin(), rest.end());
    ASSERT_EQ (back.size(), alerts.size());

    for (std::size_t i = 0; i < alerts.size(); ++i)
    {
        EXPECT_EQ (back[i].time, alerts[i].time) << i;
        EXPECT_EQ (back[i].kind, alerts[i].kind) << i;
        EXPECT_EQ (back[i].department, alerts[i].department) << i;
        EXPECT_EQ (back[i].cue, alerts[i].cue) << i;
        EXPECT_EQ (back[i].source, alerts[i].source) << i;
        EXPECT_EQ (back[i].text, alerts[i].text) << i;
    }

    // No alert has got in between the messages, and the two alerts files are not taken for days:
    // there are four files but two days.
    EXPECT_EQ (readAll (folder.getChildFile ("2026-12-17.csv")),
               ShowLogCsv::getHeader() + ShowLogCsv::formatLine (shown ("2", localTime (2026, 12, 17, 0, 0, 3, 0), "A", 2)));
    EXPECT_EQ (ShowLogFolder::listDays (folder.folder).size(), 2u);
    // The apostrophe stands inside the quotes, before the equals sign.
    EXPECT_NE (readAll (day2).find ("\"'=1+1"), std::string::npos) << "a formula is made to read as text";

    // A later run adds to the day's alerts without a second header.
    {
        Writer writer (folder.folder);
        writer.writer->writeAlert (alerts[3]);
        // The same alert a second time is added like any other: the writer drops no duplicates.
        ASSERT_TRUE (waitUntil ([&] { return readAll (day2) == expected2 + ShowLogAlerts::formatLine (alerts[3]); })) << readAll (day2);
    }
}

// A name needs a whole date in front and nothing after .alerts.csv, in small letters. A day's own
// file is not an alerts file, though its name leads to one: the ending .csv becomes .alerts.csv.
TEST (ShowLogAlerts, OnlyADaysAlertsNameIsOne)
{
    EXPECT_TRUE (ShowLogAlerts::isFileName ("2026-12-16.alerts.csv"));
    EXPECT_EQ (ShowLogAlerts::getFileNameBeside ("2026-12-16.csv"), "2026-12-16.alerts.csv");

    for (const auto* name : { "2026-12-16.csv", "x2026-12-16.alerts.csv", "2026-12-16.alerts.csv.txt", ".alerts.csv",
                              "../2026-12-16.alerts.csv", "2026-1a-16.alerts.csv", "2026-12-16.ALERTS.csv" })
        EXPECT_FALSE (ShowLogAlerts::isFileName (name)) << name;
}
