/*
 * Feeds captures to the decoder and compares its output, its messages and its exit status to the
 * letter. Most tests go through decode, which runs decodeCapture on bytes in memory, whole or in
 * small pieces. Others start the built program, push bytes straight into MidiFramer or call
 * formatMsc. The last plays a live pipe with ScriptedPipe, which holds each piece back until the
 * decoder has printed the line it waits for, so that the order of timecode and cues is fixed.
 */
#include "CaptureDecoder.h"
#include "MidiFramer.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

namespace
{
    struct Result
    {
        // 2 when a line was skipped as not hexadecimal. Messages skipped as unfinished or too long
        // are told in err alone and leave it at 0.
        int status;
        std::string out, err;
    };

    // The name "capture" comes back in every message in err. pieceSize is how much one read hands
    // out; the result must not depend on it.
    Result decode (const std::string& input, CaptureFormat format = CaptureFormat::text, size_t pieceSize = 65536)
    {
        MemoryCaptureInput in (input, pieceSize);
        std::ostringstream out, err;
        OutputOptions options;
        options.format = format;
        const auto status = decodeCapture (in, "capture", options, out, err);
        return { status, out.str(), err.str() };
    }

    // Takes ints so that values above 0x7f need no cast at the call, and appends one by one so
    // that zero bytes are kept, where a string literal would end at the first.
    std::string binary (std::initializer_list<int> values)
    {
        std::string result;

        for (auto value : values)
            result += (char) value;

        return result;
    }

    struct Case
    {
        const char* what;
        std::string input;
        std::string out;
        int status;
        std::string err;
    };
}

// In these bytes F0 7F opens the message, the device follows, 02 marks it as MSC, then come the
// format, the command and its data. A cue's number, list and path are ASCII with 00 between them:
// 31 2E 35 00 32 is cue 1.5 in list 2, and 31 00 00 33 is cue 1 with no list and path 3.
TEST (CaptureDecoder, PrintsWhatTheMonitorShows)
{
    const Case cases[] =
    {
        { "GO with list", "F0 7F 01 02 01 01 31 2E 35 00 32 F7\n",
          "Id: 1 | Lighting | Go | List:2 | 1.5\n", 0, "" },
        { "GO with list and path", "F0 7F 01 02 01 01 31 2E 35 00 32 00 33 F7",
          "Id: 1 | Lighting | Go | List:2 | Path:3 | 1.5\n", 0, "" },
        { "GO with a path and no list", "F0 7F 01 02 01 01 31 00 00 33 F7",
          "Id: 1 | Lighting | Go | Path:3 | 1\n", 0, "" },
        { "GO with nothing", "F0 7F 01 02 01 01 F7", "Id: 1 | Lighting | Go\n", 0, "" },
        { "unnamed codes", "F0 7F 05 02 01 F7\nF0 7F 7F 02 02 0C F7",
          "Id: 5 | Lighting\nId: 127\n", 0, "" },
        { "comments, 0x and commas", "# the desk\n0xF0,0x7F 01 02 # comment F7\n10 03 f7\n\n",
          "Id: 1 | Sound | Resume\n", 0, "" },
        { "syx file with several messages", binary ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0xf7,
                                                      0xf0, 0x43, 0x12, 0x00, 0xf7,
                                                      0xf0, 0x7f, 0x02, 0x02, 0x10, 0x02, 0xf7 }),
          "Id: 1 | Lighting | Go | 1\nId: 2 | Sound | Stop\n", 0, "" },
        { "binary after white space", "\n" + binary ({ 0xf0, 0x7f, 0x01, 0x02, 0x20, 0x02, 0xf7 }),
          "Id: 1 | Machinery | Stop\n", 0, "" },
        { "raw stream with channel and clock bytes", binary ({ 0x90, 0x3c, 0x64, 0xf8, 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x03, 0xf7, 0x80, 0x3c, 0x00 }),
          "Id: 1 | Lighting | Resume\n", 0, "" },
        { "real-time bytes inside a message", "F0 7F 01 F8 02 01 FE 01 31 FF F7",
          "Id: 1 | Lighting | Go | 1\n", 0, "" },
        { "a status byte ends a message unfinished", "F0 7F 01 02 01 01 31 90 3C 64 F0 7F 01 02 01 02 F7",
          "Id: 1 | Lighting | Stop\n", 0, "cindravox-decode: capture: 1 unfinished System Exclusive message(s) skipped\n" },
        { "the end of input ends a message unfinished", "F0 7F 01 02 01 02 F7 F0 7F 01 02",
          "Id: 1 | Lighting | Stop\n", 0, "cindravox-decode: capture: 1 unfinished System Exclusive message(s) skipped\n" },
        { "other System Exclusive messages", "F0 7E 01 06 01 F7 F0 7F 01 01 01 01 F7 F0 7F 01 02 F7", "", 0, "" },
        { "a stray end byte", "F7 F0 7F 01 02 01 02 F7", "Id: 1 | Lighting | Stop\n", 0, "" },
        { "text that is not hex", "F0 7F 01 02 01 02 F7\nF0 7F ZZ\nF0 7F 01 02 01 03 F7",
          "Id: 1 | Lighting | Stop\nId: 1 | Lighting | Resume\n", 2, "cindravox-decode: capture:2:7: 'ZZ' is not a hexadecimal byte, line skipped\n" },
        { "a bad line in a message over several lines skips that line alone",
          "F0 7F 01 02 01 01 31\n2E zz 35\n2E 35 F7\nF0 7F 01 02 01 02 F7\n",
          "Id: 1 | Lighting | Go | 1.5\nId: 1 | Lighting | Stop\n", 2, "cindravox-decode: capture:2:4: 'zz' is not a hexadecimal byte, line skipped\n" },
        { "every bad line is said, and each message between them decoded",
          "hello\nF0 7F 01 02 01 01 31 F7\nG0\n\nF0 7F 01 02 01 02 F7\nF0 7F 01 02 01 03 F7 oops\n",
          "Id: 1 | Lighting | Go | 1\nId: 1 | Lighting | Stop\n", 2,
          "cindravox-decode: capture:1:1: 'hello' is not a hexadecimal byte, line skipped\n"
          "cindravox-decode: capture:3:1: 'G0' is not a hexadecimal byte, line skipped\n"
          "cindravox-decode: capture:6:22: 'oops' is not a hexadecimal byte, line skipped\n" },
        { "past twenty bad lines, only their number is said",
          [] { std::string text; for (int i = 0; i < 25; ++i) text += "x\n"; return text + "F0 7F 01 02 01 02 F7\n"; }(),
          "Id: 1 | Lighting | Stop\n", 2,
          [] { std::string text; for (int i = 1; i <= 20; ++i) text += "cindravox-decode: capture:" + std::to_string (i) + ":1: 'x' is not a hexadecimal byte, line skipped\n";
               // 25 bad lines, of which the first 20 are said one by one: 5 are left for the
               // count.
               return text + "cindravox-decode: capture: 5 more line(s) skipped\n"; }() },
        { "a token of three digits", "F0 7F1 F7", "", 2, "cindravox-decode: capture:1:4: '7F1' is not a hexadecimal byte, line skipped\n" },
        { "a bare 0x at the end", "F0 7F 0x", "", 2, "cindravox-decode: capture:1:7: '0x' is not a hexadecimal byte, line skipped\n" },
        { "hex written without blanks", "F07F0102010131F7\n0xF07F01020102F7",
          "Id: 1 | Lighting | Go | 1\nId: 1 | Lighting | Stop\n", 0, "" },
        { "amidi -d: a long message over several lines", "F0 7F 01 02 01 01 31 2E\n35 00 32 F7\n",
          "Id: 1 | Lighting | Go | List:2 | 1.5\n", 0, "" },
        { "aseqdump with its header and other events",
          "Waiting for data at port 128:0. Press Ctrl+C to end.\n"
          "Source  Event                  Ch  Data\n"
          "  0:1   Port subscribed            20:0 -> 128:0\n"
          " 20:0   Note on                 0, note 60, velocity 100\n"
          " 20:0   System exclusive          F0 7F 01 02 01 01 31 2E 35 00 32 F7\n"
          " 20:0   Clock\n"
          "128:2   System exclusive          F0 7F 7F 02 7F 08 F7\n",
          "Id: 1 | Lighting | Go | List:2 | 1.5\nId: 127 | All Types | All Off\n", 0, "" },
        { "aseqdump with a broken System Exclusive event", " 20:0   System exclusive          F0 7F 01 XY F7\n",
          "", 2, "cindravox-decode: capture:1:44: 'XY' is not a hexadecimal byte, line skipped\n" },
        { "a line in no known form", "F0 7F 01 02 01 01 31 F7\nNote on 60\n",
          "Id: 1 | Lighting | Go | 1\n", 2, "cindravox-decode: capture:2:1: 'Note' is not a hexadecimal byte, line skipped\n" },
        { "text after a UTF-8 byte-order mark", "\xef\xbb\xbf" "F0 7F 01 02 01 01 31 F7\r\n",
          "Id: 1 | Lighting | Go | 1\n", 0, "" },
        { "binary that starts like a byte-order mark", binary ({ 0xef, 0xbb, 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x02, 0xf7 }),
          "Id: 1 | Lighting | Stop\n", 0, "" },
        { "a line without its line end", "F0 7F 01 02 01 03 F7", "Id: 1 | Lighting | Resume\n", 0, "" },
        { "empty input", "", "", 0, "" }
    };

    // Whole, and as a pipe may hand it out: a byte at a time.
    for (const auto& c : cases)
    {
        // Single bytes put a break inside every hex pair, byte-order mark and line end, so nothing
        // may be decided from what one read happens to hold.
        for (auto pieceSize : { (size_t) 65536, (size_t) 1 })
        {
            const auto result = decode (c.input, CaptureFormat::text, pieceSize);
            EXPECT_EQ (result.out, c.out) << c.what << " in pieces of " << pieceSize;
            EXPECT_EQ (result.status, c.status) << c.what << " in pieces of " << pieceSize;
            EXPECT_EQ (result.err, c.err) << c.what << " in pieces of " << pieceSize;
        }
    }
}

// The second message has a format without a name: its name is empty, and the department is built
// from the code in hex, format-0x7e. Of the odd characters, the quote, the backslash and those
// below 0x20 are escaped, while 0x7f goes out as it is, which JSON allows.
TEST (CaptureDecoder, JsonHasEveryFieldAndEscapesTheTexts)
{
    EXPECT_EQ (decode ("F0 7F 01 02 01 01 31 2E 35 00 32 F7", CaptureFormat::json).out,
               "{\"deviceId\":1,\"commandFormat\":1,\"commandFormatName\":\"Lighting\",\"command\":1,"
               "\"commandName\":\"Go\",\"cueNumber\":\"1.5\",\"cueList\":\"2\",\"cuePath\":\"\",\"department\":\"lighting.1.2\"}\n");

    // A quote, a backslash and control bytes in the cue texts.
    EXPECT_EQ (decode ("F0 7F 70 02 7E 01 22 5C 01 00 7F 0A F7", CaptureFormat::json).out,
               "{\"deviceId\":112,\"commandFormat\":126,\"commandFormatName\":\"\",\"command\":1,"
               "\"commandName\":\"Go\",\"cueNumber\":\"\\\"\\\\\\u0001\",\"cueList\":\"\x7f\\n\",\"cuePath\":\"\","
               "\"department\":\"format-0x7e.112.\x7f\\n\"}\n");
}

// STOP and LOAD leave cueNumber, cueList and cuePath empty even when they name a cue. The
// department still uses the named list: list 2 gives lighting.1.2.
TEST (CaptureDecoder, TheCueThatAStopOrALoadNamesComesInFieldsOfItsOwnBesideTheWindowsAndAfterItsTexts)
{
    // The window's fields keep to a GO's cue; the named cue is said beside them.
    EXPECT_EQ (decode ("F0 7F 01 02 01 02 35 00 32 F7", CaptureFormat::json).out,
               "{\"deviceId\":1,\"commandFormat\":1,\"commandFormatName\":\"Lighting\",\"command\":2,"
               "\"commandName\":\"Stop\",\"cueNumber\":\"\",\"cueList\":\"\",\"cuePath\":\"\",\"department\":\"lighting.1.2\","
               "\"namedCue\":{\"number\":\"5\",\"list\":\"2\",\"path\":\"\"}}\n");
    // The five bytes after the command 04 are the time, zeros among them, so they must be passed
    // over by count and not searched for a separator. The cue starts at 37: number 7, an empty
    // list, path 4.
    EXPECT_NE (decode ("F0 7F 01 02 01 04 00 00 05 00 00 37 00 00 34 F7", CaptureFormat::json).out.find (
                   "\"namedCue\":{\"number\":\"7\",\"list\":\"\",\"path\":\"4\"}"), std::string::npos)
        << "a TIMED_GO's cue, after its time";

    // RESET carries no cue, so its line ends after the command.
    EXPECT_EQ (decode ("F0 7F 01 02 01 02 35 00 32 F7\nF0 7F 01 02 01 05 31 30 F7\nF0 7F 01 02 01 0A F7\n").out,
               "Id: 1 | Lighting | Stop | Cue:5 | List:2\nId: 1 | Lighting | Load | Cue:10\nId: 1 | Lighting | Reset\n");

    // A GO says its cue once, as the window does.
    EXPECT_EQ (decode ("F0 7F 01 02 01 01 35 F7", CaptureFormat::json).out.find ("namedCue"), std::string::npos);
}

TEST (CaptureDecoder, AMessageTooLongIsSkippedAndMemoryStaysBounded)
{
    std::string input = "F0 7F 01 02 01 01";

    // Ten bytes more than the largest size, on top of the six already there, so the limit is
    // passed well before the F7.
    for (size_t i = 0; i < MidiFramer::maxMessageSize + 10; ++i)
        input += " 31";

    input += " F7 F0 7F 01 02 01 01 32 F7";

    const auto result = decode (input);
    // Skipping ends with the long message's own F7: the next message is decoded from its first
    // byte.
    EXPECT_EQ (result.out, "Id: 1 | Lighting | Go | 2\n");
    EXPECT_EQ (result.status, 0);
    EXPECT_EQ (result.err, "cindravox-decode: capture: 1 System Exclusive message(s) longer than 65536 bytes skipped\n");
}

TEST (CaptureDecoder, TheProgramReadsEveryFileAndReportsTheOnesItCannot)
{
    TemporaryFolder folder;
    const auto first = folder.getChildFile ("first.syx");
    const auto second = folder.getChildFile ("second.txt");
    const juce::uint8 syx[] = { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x00, 0x32, 0xf7 };
    first.replaceWithData (syx, sizeof (syx));
    second.replaceWithText ("F0 7F 7F 02 7F 08 F7\n");
    // Named between the two good files, so that the output also shows that a file that cannot be
    // read does not end the run.
    const auto missing = folder.getChildFile ("missing.syx").getFullPathName();

    juce::ChildProcess decoder;
    ASSERT_TRUE (decoder.start (juce::StringArray { CINDRAVOX_DECODE_PATH, "--json", first.getFullPathName(),
                                                    missing, second.getFullPathName() },
                                juce::ChildProcess::wantStdOut));

    // Reads until the program closes its output. Only standard output is captured, so what is said
    // about the missing file is not in the text compared.
    const auto output = decoder.readAllProcessOutput();
    decoder.waitForProcessToFinish (10000);
    EXPECT_EQ (output,
               "{\"deviceId\":1,\"commandFormat\":1,\"commandFormatName\":\"Lighting\",\"command\":1,"
               "\"commandName\":\"Go\",\"cueNumber\":\"1\",\"cueList\":\"2\",\"cuePath\":\"\",\"department\":\"lighting.1.2\"}\n"
               "{\"deviceId\":127,\"commandFormat\":127,\"commandFormatName\":\"All Types\",\"command\":8,"
               "\"commandName\":\"All Off\",\"cueNumber\":\"\",\"cueList\":\"\",\"cuePath\":\"\",\"department\":\"all-types.127\"}\n");
    // 1 when a file could not be read, though the others were decoded; 2, below, for an option
    // that is not known; 0 for the help.
    EXPECT_EQ (decoder.getExitCode(), 1u);

    juce::ChildProcess badOption;
    ASSERT_TRUE (badOption.start (juce::StringArray { CINDRAVOX_DECODE_PATH, "--bogus" }, 0));
    badOption.waitForProcessToFinish (10000);
    EXPECT_EQ (badOption.getExitCode(), 2u);

    juce::ChildProcess help;
    ASSERT_TRUE (help.start (juce::StringArray { CINDRAVOX_DECODE_PATH, "--help" }, juce::ChildProcess::wantStdOut));
    EXPECT_TRUE (help.readAllProcessOutput().startsWith ("Usage: cindravox-decode"));
    help.waitForProcessToFinish (10000);
    EXPECT_EQ (help.getExitCode(), 0u);
}

TEST (CaptureDecoder, TheFramerDeliversEveryKindOfMidiMessage)
{
    struct FramerCase { const char* what; std::vector<int> input; std::vector<std::vector<int>> messages; };

    // A status holds for the data after it, so 3E 64 is a second note. Any system common message
    // ends that, and the same two bytes after F6 are dropped; a real-time byte does not. The clock
    // inside a note or a System Exclusive message is delivered first, as its own message, and the
    // message around it comes whole without it. A message cut short by a new status is not
    // delivered at all.
    const FramerCase cases[] =
    {
        { "running status",                  { 0x90, 0x3c, 0x64, 0x3e, 0x64 },   { { 0x90, 0x3c, 0x64 }, { 0x90, 0x3e, 0x64 } } },
        { "one data byte",                   { 0xc0, 0x05, 0x06, 0xd1, 0x40 },   { { 0xc0, 0x05 }, { 0xc0, 0x06 }, { 0xd1, 0x40 } } },
        { "clock inside a note",             { 0x90, 0xf8, 0x3c, 0x64 },         { { 0xf8 }, { 0x90, 0x3c, 0x64 } } },
        { "a status ends a note unfinished", { 0x90, 0x3c, 0x80, 0x3c, 0x00 },   { { 0x80, 0x3c, 0x00 } } },
        { "system common",                   { 0xf2, 0x01, 0x02, 0xf6, 0xf1, 0x10 }, { { 0xf2, 0x01, 0x02 }, { 0xf6 }, { 0xf1, 0x10 } } },
        { "no running status after common",  { 0x90, 0x3c, 0x64, 0xf6, 0x3e, 0x64 }, { { 0x90, 0x3c, 0x64 }, { 0xf6 } } },
        { "System Exclusive around a clock", { 0xf0, 0x7f, 0xf8, 0x01, 0xf7 },   { { 0xf8 }, { 0xf0, 0x7f, 0x01, 0xf7 } } },
        { "data without a status",           { 0x3c, 0x64, 0xf7, 0x01 },         {} }
    };

    for (const auto& c : cases)
    {
        std::vector<std::vector<int>> messages;
        // The bytes are copied in the callback, so that they can be compared after the framer has
        // gone on.
        MidiFramer framer ([&] (const juce::uint8* data, int size) { messages.emplace_back (data, data + size); });

        for (auto byte : c.input)
            framer.push ((juce::uint8) byte);

        EXPECT_EQ (messages, c.messages) << c.what;
    }
}

TEST (CaptureDecoder, TimeAndInputNameComeBeforeTheTextsAndAfterTheJsonFields)
{
    const auto msc = makeMsc (1, 0x01, 0x01, "1.5", "2");
    // Month 11 is December, as months count from 0.
    const juce::Time arrival (2026, 11, 15, 21, 43, 7, 512, true);
    OutputOptions options;
    options.withTime = true;

    EXPECT_EQ (formatMsc (msc, options, arrival), "21:43:07.512 Id: 1 | Lighting | Go | List:2 | 1.5");
    EXPECT_EQ (formatMsc (msc, options, arrival, "Desk A"), "21:43:07.512 [Desk A] Id: 1 | Lighting | Go | List:2 | 1.5");

    options.format = CaptureFormat::json;
    const juce::String json (formatMsc (msc, options, arrival, "Desk A"));
    // In whole minutes, from the machine's own time zone, so the test holds wherever it runs.
    const auto offset = arrival.getUTCOffsetSeconds() / 60;
    // The sign is taken apart from the digits, since -30 / 60 is 0 and would lose it. An offset of
    // -210 minutes gives "-03:30".
    const auto expectedOffset = juce::String (offset < 0 ? "-" : "+") + juce::String (std::abs (offset) / 60).paddedLeft ('0', 2)
                              + ":" + juce::String (std::abs (offset) % 60).paddedLeft ('0', 2);

    EXPECT_EQ (json, "{\"deviceId\":1,\"commandFormat\":1,\"commandFormatName\":\"Lighting\",\"command\":1,"
                     "\"commandName\":\"Go\",\"cueNumber\":\"1.5\",\"cueList\":\"2\",\"cuePath\":\"\","
                     "\"time\":\"2026-12-15T21:43:07.512" + expectedOffset + "\",\"port\":\"Desk A\"}");

    // An arrival is still passed, but without the option it must not be printed.
    options.withTime = false;
    EXPECT_EQ (formatMsc (msc, options, arrival).find ("time"), std::string::npos);
}

namespace
{
    // A pipe as a sender writes to it: each piece arrives once the lines before it say
    // what they wait for (the input waiting meanwhile, as a pipe with nothing in it does).
    class ScriptedPipe final : public CaptureInput
    {
    public:
        struct Piece
        {
            // The piece is held until the output contains waitFor. An empty waitFor is found in
            // any text, so that piece comes at once.
            std::string waitFor, bytes;
        };

        // Keeps a reference to the stream that the decoder writes to, which must therefore outlive
        // the pipe.
        ScriptedPipe (std::vector<Piece> piecesToSend, const std::ostringstream& output)
            : pieces (std::move (piecesToSend)), out (output) {}

        // Hands out one piece a call, so a piece must fit into the buffer. 0 says that the input
        // has ended.
        long read (char* buffer, size_t size) override
        {
            if (next == pieces.size())
                return 0;

            const auto& piece = pieces[next++];
            // After 20 s the piece is sent all the same: a line that never comes then fails the
            // comparison in the test instead of hanging it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

            while (out.str().find (piece.waitFor) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            {
                // Gives the decoder its turn while the pipe is empty, where it can notice that
                // timecode no longer arrives.
                if (onWaiting)
                    onWaiting();

                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }

            return (long) piece.bytes.copy (buffer, size);
        }

        // Makes the decoder take the time of arrival as the sender's, without which it reads no
        // timecode.
        bool isLive() const override    { return true; }

    private:
        const std::vector<Piece> pieces;
        const std::ostringstream& out;
        size_t next = 0;
    };

    // A train of quarter frames for 01:00:10:00 at 25 fps, all at once: the sender is
    // seven quarter frames on at its end, in frame 01.
    std::string quarterFrameTrain()
    {
        std::string bytes;

        // Eight pieces, each with four bits of the time, low half first: frames 0, seconds 10,
        // minutes 0, hours 1. The last also has the rate in its bits 1 and 2, where 1 is 25 fps.
        // Each piece's number goes in the upper half of its byte and comes from the length so far:
        // the third starts at length 4, so it is 2, and its byte is 0x2A.
        for (const auto nibble : { 0, 0, 10, 0, 0, 0, 1, 1 << 1 })
            bytes += { (char) 0xf1, (char) ((bytes.size() / 2) << 4 | nibble) };

        return bytes;
    }
}

TEST (CaptureDecoder, APipesTimecodeIsReadAsItArrivesAndAFilesIsNot)
{
    const auto go1 = binary ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0xf7 });
    const auto go2 = binary ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x32, 0xf7 });
    // A full-frame message, which sets a position without running. 0x21 holds the rate 25 fps and
    // hour 1, and 0x14 is second 20: 01:00:20:00.
    const auto locate = binary ({ 0xf0, 0x7f, 0x7f, 0x01, 0x01, 0x21, 0x00, 0x14, 0x00, 0xf7 });

    for (const auto format : { CaptureFormat::text, CaptureFormat::json })
    {
        SCOPED_TRACE (format == CaptureFormat::json ? "json" : "text");
        // The second piece waits for the loss to be said. Sent at once, its new position would
        // come before the loss, and the five lines would not have a fixed order.
        const std::vector<ScriptedPipe::Piece> pieces { { "", quarterFrameTrain() + go1 },
                                                        { format == CaptureFormat::json ? "\"change\":\"lost\"" : "timecode lost at", locate + go2 } };
        std::ostringstream out, err;
        OutputOptions options;
        options.format = format;
        // A board for each format, so that the second run does not start with the first one's
        // timecode.
        options.timecode = std::make_shared<TimecodeBoard>();
        ScriptedPipe pipe (pieces, out);
        EXPECT_EQ (decodeCapture (pipe, "stdin", options, out, err), 0);
        EXPECT_EQ (err.str(), "");

        const auto lines = juce::StringArray::fromLines (juce::String (out.str()).trimEnd());
        ASSERT_EQ (lines.size(), 5) << out.str();

        // Told before the GO it stamps (a moment later, a quarter frame or two may have
        // passed); lost where the pieces left it, never run on.
        const std::string time ("01:00:10:0[1-3]");

        if (format == CaptureFormat::text)
        {
            EXPECT_TRUE (std::regex_match (lines[0].toStdString(), std::regex ("timecode " + time + " 25 fps running \\(stdin\\)"))) << lines[0];
            EXPECT_TRUE (std::regex_match (lines[1].toStdString(), std::regex ("Id: 1 \\| Lighting \\| Go \\| 1 \\| TC " + time))) << lines[1];
            // Seven quarter frames after frame 00 are 1.75 frames, so the loss is in frame 01.
            EXPECT_EQ (lines[2], "timecode lost at 01:00:10:01 (stdin)");
            EXPECT_EQ (lines[3], "timecode stopped at 01:00:20:00 (stdin)");
            EXPECT_EQ (lines[4], "Id: 1 | Lighting | Go | 2") << "only located: no stamp";
        }
        else
        {
            EXPECT_TRUE (std::regex_search (lines[0].toStdString(), std::regex ("^\\{\"timecode\":\\{\"time\":\"" + time
                                                                                + "\",\"rate\":25,.*\"state\":\"running\",\"source\":\"stdin\".*\"change\":\"running\"\\}$")))
                << lines[0];
            // Tied to the end of the line: the stamp is the GO's last field.
            EXPECT_TRUE (std::regex_search (lines[1].toStdString(), std::regex (",\"timecode\":\"" + time + "\"\\}$"))) << lines[1];
            EXPECT_NE (lines[2].indexOf ("{\"time\":\"01:00:10:01\""), -1) << lines[2];
            EXPECT_NE (lines[2].indexOf ("\"change\":\"lost\""), -1) << lines[2];
            EXPECT_NE (lines[3].indexOf ("\"time\":\"01:00:20:00\""), -1) << lines[3];
            EXPECT_EQ (lines[4].indexOf ("timecode"), -1) << lines[4];
        }

        // The source outlasts the end of the input and is the name given to decodeCapture.
        EXPECT_EQ (options.timecode->getShown (TimecodeBoard::getNowMs())->source, "stdin");
    }

    // The same bytes from a file: their times are not the sender's, so no timecode.
    MemoryCaptureInput in (quarterFrameTrain() + go1 + locate + go2);
    std::ostringstream out, err;
    OutputOptions options;
    // The board is given here too, so what keeps it empty is the input not being live, not a
    // missing option.
    options.timecode = std::make_shared<TimecodeBoard>();
    EXPECT_EQ (decodeCapture (in, "show.syx", options, out, err), 0);
    EXPECT_EQ (out.str(), "Id: 1 | Lighting | Go | 1\nId: 1 | Lighting | Go | 2\n");
    EXPECT_TRUE (options.timecode->readAll (TimecodeBoard::getNowMs()).empty());
}
