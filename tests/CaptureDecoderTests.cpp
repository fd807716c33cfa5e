#include "CaptureDecoder.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    struct Result
    {
        int status;
        std::string out, err;
    };

    Result decode (const std::string& input, CaptureFormat format = CaptureFormat::text)
    {
        std::istringstream in (input);
        std::ostringstream out, err;
        const auto status = decodeCapture (in, "capture", format, out, err);
        return { status, out.str(), err.str() };
    }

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
        const char* err;
    };
}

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
          "Id: 1 | Lighting | Stop\n", 0, "capture: 1 unfinished System Exclusive message(s) skipped\n" },
        { "the end of input ends a message unfinished", "F0 7F 01 02 01 02 F7 F0 7F 01 02",
          "Id: 1 | Lighting | Stop\n", 0, "capture: 1 unfinished System Exclusive message(s) skipped\n" },
        { "other System Exclusive messages", "F0 7E 01 06 01 F7 F0 7F 01 01 01 01 F7 F0 7F 01 02 F7", "", 0, "" },
        { "a stray end byte", "F7 F0 7F 01 02 01 02 F7", "Id: 1 | Lighting | Stop\n", 0, "" },
        { "text that is not hex", "F0 7F 01 02 01 02 F7\nF0 7F ZZ\nF0 7F 01 02 01 03 F7",
          "Id: 1 | Lighting | Stop\n", 2, "capture:2: not hexadecimal byte pairs\n" },
        { "a token of three digits", "F0 7F1 F7", "", 2, "capture:1: not hexadecimal byte pairs\n" },
        { "a bare 0x at the end", "F0 7F 0x", "", 2, "capture:1: not hexadecimal byte pairs\n" },
        { "empty input", "", "", 0, "" }
    };

    for (const auto& c : cases)
    {
        const auto result = decode (c.input);
        EXPECT_EQ (result.out, c.out) << c.what;
        EXPECT_EQ (result.status, c.status) << c.what;
        EXPECT_EQ (result.err, c.err) << c.what;
    }
}

TEST (CaptureDecoder, JsonHasEveryFieldAndEscapesTheTexts)
{
    EXPECT_EQ (decode ("F0 7F 01 02 01 01 31 2E 35 00 32 F7", CaptureFormat::json).out,
               "{\"deviceId\":1,\"commandFormat\":1,\"commandFormatName\":\"Lighting\",\"command\":1,"
               "\"commandName\":\"Go\",\"cueNumber\":\"1.5\",\"cueList\":\"2\",\"cuePath\":\"\"}\n");

    // A quote, a backslash and control bytes in the cue texts.
    EXPECT_EQ (decode ("F0 7F 70 02 7E 01 22 5C 01 00 7F 0A F7", CaptureFormat::json).out,
               "{\"deviceId\":112,\"commandFormat\":126,\"commandFormatName\":\"\",\"command\":1,"
               "\"commandName\":\"Go\",\"cueNumber\":\"\\\"\\\\\\u0001\",\"cueList\":\"\x7f\\n\",\"cuePath\":\"\"}\n");
}

TEST (CaptureDecoder, AMessageTooLongIsSkippedAndMemoryStaysBounded)
{
    std::string input = "F0 7F 01 02 01 01";

    for (size_t i = 0; i < SysexFramer::maxMessageSize + 10; ++i)
        input += " 31";

    input += " F7 F0 7F 01 02 01 01 32 F7";

    const auto result = decode (input);
    EXPECT_EQ (result.out, "Id: 1 | Lighting | Go | 2\n");
    EXPECT_EQ (result.status, 0);
    EXPECT_EQ (result.err, "capture: 1 System Exclusive message(s) longer than 65536 bytes skipped\n");
}

TEST (CaptureDecoder, TheProgramReadsEveryFileAndReportsTheOnesItCannot)
{
    TemporaryFolder folder;
    const auto first = folder.getChildFile ("first.syx");
    const auto second = folder.getChildFile ("second.txt");
    const juce::uint8 syx[] = { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x00, 0x32, 0xf7 };
    first.replaceWithData (syx, sizeof (syx));
    second.replaceWithText ("F0 7F 7F 02 7F 08 F7\n");
    const auto missing = folder.getChildFile ("missing.syx").getFullPathName();

    juce::ChildProcess decoder;
    ASSERT_TRUE (decoder.start (juce::StringArray { CINDRAVOX_DECODE_PATH, "--json", first.getFullPathName(),
                                                    missing, second.getFullPathName() },
                                juce::ChildProcess::wantStdOut));

    const auto output = decoder.readAllProcessOutput();
    decoder.waitForProcessToFinish (10000);
    EXPECT_EQ (output,
               "{\"deviceId\":1,\"commandFormat\":1,\"commandFormatName\":\"Lighting\",\"command\":1,"
               "\"commandName\":\"Go\",\"cueNumber\":\"1\",\"cueList\":\"2\",\"cuePath\":\"\"}\n"
               "{\"deviceId\":127,\"commandFormat\":127,\"commandFormatName\":\"All Types\",\"command\":8,"
               "\"commandName\":\"All Off\",\"cueNumber\":\"\",\"cueList\":\"\",\"cuePath\":\"\"}\n");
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
