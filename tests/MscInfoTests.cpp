/*
 * Checks how decodeMsc splits a System Exclusive message into device id, command format, command
 * and up to three cue texts, and what it turns down. Messages are written as lists of numbers,
 * turned into bytes and passed through the local decode helper, which places them in a buffer with
 * no spare room. The tests cover the splitting of GO data at zero bytes, messages of other kinds,
 * high bytes in cue texts, and the length limit that limitCueText also applies.
 */
#include "MscInfo.h"

#include <gtest/gtest.h>

namespace
{
    // Takes int so that hex literals and int variables, such as the loop counter in a later test,
    // can stand in the braces. A list of juce::uint8 would refuse a variable int as a narrowing
    // conversion.
    std::vector<juce::uint8> bytes (std::initializer_list<int> values)
    {
        std::vector<juce::uint8> result;

        for (auto value : values)
            result.push_back ((juce::uint8) value);

        return result;
    }

    // The buffer is freed on return, so the tests read the decoded fields after the bytes they
    // came from are gone. An empty message still passes a non-null pointer, with size 0; the null
    // pointer has its own check below.
    std::optional<MscInfo> decode (const std::vector<juce::uint8>& message)
    {
        // A copy of exactly the message's size, so that AddressSanitizer catches any read past it.
        auto copy = std::make_unique<juce::uint8[]> (message.size());
        std::copy (message.begin(), message.end(), copy.get());
        return decodeMsc (copy.get(), (int) message.size());
    }

    struct GoCase
    {
        std::vector<juce::uint8> message;
        // An empty text stands both for a field that is missing and for one that is present with
        // nothing in it; the decoder's result doesn't distinguish them either.
        const char* cueNumber;
        const char* cueList;
        const char* cuePath;
    };

    class GoFields : public ::testing::TestWithParam<GoCase> {};

    // GoogleTest finds this through the namespace of GoCase, so it has to stay beside that type. A
    // failing row is then shown as its message in hex.
    void PrintTo (const GoCase& c, std::ostream* out)
    {
        *out << juce::String::toHexString (c.message.data(), (int) c.message.size());
    }
}

// Runs once for each row below. The rows share device 1, format 1 and command 1, so just the cue
// texts differ.
TEST_P (GoFields, SplitIntoCueNumberListAndPath)
{
    const auto& c = GetParam();
    const auto info = decode (c.message);

    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->deviceId, 1);
    EXPECT_EQ (info->commandFormat, 0x01);
    EXPECT_EQ (info->command, 0x01);
    EXPECT_EQ (info->cueNumber, juce::String (c.cueNumber));
    EXPECT_EQ (info->cueList, juce::String (c.cueList));
    EXPECT_EQ (info->cuePath, juce::String (c.cuePath));
}

// A zero byte ends a field, and two in a row leave an empty one: 31 00 00 33 gives number "1", no
// list and path "3". The path ends at a third zero, so the 34 in the row with four parts is
// dropped. The lambda names the rows Row0, Row1 and so on, since test names may hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (WorkedExamples, GoFields, ::testing::Values (
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0xf7 }), "", "", "" },
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x2e, 0x35, 0xf7 }), "1.5", "", "" },
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x2e, 0x35, 0x00, 0x32, 0xf7 }), "1.5", "2", "" },
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x2e, 0x35, 0x00, 0x32, 0x00, 0x33, 0xf7 }), "1.5", "2", "3" },
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x2e, 0x35, 0x00, 0xf7 }), "1.5", "", "" },
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x2e, 0x35, 0x00, 0x32, 0x00, 0xf7 }), "1.5", "2", "" },
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x00, 0x32, 0xf7 }), "", "2", "" },
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x00, 0x00, 0x33, 0xf7 }), "1", "", "3" },
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x33, 0xf7 }), "", "", "3" },
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x00, 0x32, 0x00, 0x33, 0x00, 0x34, 0xf7 }), "1", "2", "3" },
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xf7 }), "123456789", "", "" },
    // The closing byte is never part of a field, whatever its value.
    GoCase { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x32 }), "1", "", "" }),
    [] (const auto& row) { return "Row" + std::to_string (row.index); });

TEST (MscDecoder, IgnoresEverythingThatIsNotShowControl)
{
    // The System Exclusive rows of seven bytes differ from a valid GO in a single byte, the second
    // or the fourth, so each shows that this byte is checked. The five-byte row has the right
    // start but ends before the command, which is the sixth byte.
    const std::vector<juce::uint8> notShowControl[] =
    {
        bytes ({ 0x90, 0x3c, 0x64 }),                       // note on
        bytes ({ 0xf8 }),                                   // clock
        bytes ({ 0xf0, 0x7e, 0x01, 0x02, 0x01, 0x01, 0xf7 }), // non-real-time universal id
        bytes ({ 0xf0, 0x7d, 0x01, 0x02, 0x01, 0x01, 0xf7 }), // non-commercial id
        bytes ({ 0xf0, 0x7f, 0x01, 0x01, 0x01, 0x01, 0xf7 }), // real time, but not sub-ID 02
        bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01 }),           // five bytes
        bytes ({})
    };

    for (const auto& message : notShowControl)
        EXPECT_FALSE (decode (message).has_value()) << juce::String::toHexString (message.data(), (int) message.size());

    // The length has to be looked at before the pointer is followed.
    EXPECT_FALSE (decodeMsc (nullptr, 0).has_value());
}

TEST (MscDecoder, ReadsHeaderFieldsOfEveryCommand)
{
    // Six bytes are the least that decode. The command is then the last byte, even when that is
    // the closing F7.
    struct Case { std::vector<juce::uint8> message; int deviceId, commandFormat, command; };

    const Case cases[] =
    {
        { bytes ({ 0xf0, 0x7f, 0x7f, 0x02, 0x7f, 0x02, 0xf7 }), 127, 0x7f, 0x02 },   // all-call, all types, stop
        { bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x10, 0x04, 0x31, 0xf7 }), 1, 0x10, 0x04 }, // timed go: cue data not read
        { bytes ({ 0xf0, 0x7f, 0x05, 0x02, 0x01, 0xf7 }), 5, 0x01, 0xf7 },           // six bytes: the F7 is the command
        { bytes ({ 0xf0, 0x7f, 0x70, 0x02, 0x20, 0x03, 0xf7 }), 0x70, 0x20, 0x03 }    // group id, machinery, resume
    };

    for (const auto& c : cases)
    {
        const auto info = decode (c.message);
        // Stops the test here, because the lines below dereference the optional.
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (info->deviceId, c.deviceId);
        EXPECT_EQ (info->commandFormat, c.commandFormat);
        EXPECT_EQ (info->command, c.command);
        // Holds for the timed go too, although it carries a 31 that a plain GO would give as cue
        // number "1".
        EXPECT_TRUE (info->cueNumber.isEmpty() && info->cueList.isEmpty() && info->cuePath.isEmpty());
    }
}

TEST (MscDecoder, HighBytesInCueDataAreOneCharacterEach)
{
    // 0xC3 would start a two-byte UTF-8 sequence and swallow the delimiter after it;
    // 0xE9 a three-byte one running over the end of the message.
    const auto info = decode (bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0xc3, 0x00, 0x32, 0x00, 0x41, 0xe9, 0xf7 }));

    ASSERT_TRUE (info.has_value());
    // Each byte becomes the character with the same code, so C3 turns into U+00C3, which UTF-8
    // writes as C3 83. The expected text is three bytes long but two characters, as the length
    // checks below confirm.
    EXPECT_EQ (info->cueNumber, juce::String (juce::CharPointer_UTF8 ("1\xc3\x83")));
    EXPECT_EQ (info->cueList, "2");
    EXPECT_EQ (info->cuePath, juce::String (juce::CharPointer_UTF8 ("A\xc3\xa9")));
    EXPECT_EQ (info->cueNumber.length(), 2);
    EXPECT_EQ (info->cuePath.length(), 2);
}

TEST (MscDecoder, HighByteAtTheEndOfAFieldNeverReadsPastTheMessage)
{
    for (int high = 0x80; high <= 0xff; ++high)
    {
        // The first high byte is the field and the second the closing byte, which leaves one
        // character. The loop passes through F7 as well: the field ends one byte before the end of
        // the message, not at the first F7.
        const auto info = decode (bytes ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, high, high }));
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (info->cueNumber.length(), 1) << high;
        EXPECT_EQ ((int) info->cueNumber[0], high);
    }
}

TEST (MscDecoder, ACueTextPastItsLimitIsCutAndEndsWithAnEllipsis)
{
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    // Builds a GO with a number and a list of the given lengths and the fixed path "3", so that a
    // wrong split after a long field shows up in the path.
    const auto go = [] (std::size_t numberLength, std::size_t listLength, int filler)
    {
        std::vector<juce::uint8> message { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };
        message.insert (message.end(), numberLength, (juce::uint8) filler);
        message.push_back (0);
        message.insert (message.end(), listLength, (juce::uint8) filler);
        message.push_back (0);
        message.push_back (0x33);
        message.push_back (0xf7);
        return message;
    };

    struct Case { std::size_t numberLength, listLength; int filler; juce::String number, list; };
    // One less than the limit of 64, because the ellipsis takes the last place: 65 sevens become
    // 63 and the ellipsis.
    const auto sixtyThree = juce::String::repeatedString ("7", 63);
    // The filler byte E9 decodes to this same character. It takes two bytes in UTF-8, so a limit
    // counted in bytes would cut the text earlier than expected here.
    const auto latin = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0xe9), 63);

    const Case cases[] =
    {
        { 64,    1,     '7',  sixtyThree + "7",      "7" },                      // at the limit: whole
        { 65,    1,     '7',  sixtyThree + ellipsis, "7" },
        { 60000, 3000,  '7',  sixtyThree + ellipsis, sixtyThree + ellipsis },    // the path after them still read
        { 100,   100,   0xe9, latin + ellipsis,      latin + ellipsis },         // characters, not bytes of UTF-8
    };

    for (const auto& c : cases)
    {
        const auto info = decode (go (c.numberLength, c.listLength, c.filler));
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (info->cueNumber, c.number) << c.numberLength;
        EXPECT_EQ (info->cueList, c.list) << c.listLength;
        EXPECT_EQ (info->cuePath, "3") << c.numberLength;
        // A cut text has 63 characters and the ellipsis, 64 in all, which is within the limit.
        EXPECT_EQ (limitCueText (info->cueNumber), info->cueNumber) << "a text once cut is not cut again";
        // Calls the limit directly with sevens, whatever the filler of the row: 64 stay whole,
        // while 65, 100 and 60000 are cut to the same text.
        EXPECT_EQ (limitCueText (juce::String::repeatedString ("7", (int) c.numberLength)), sixtyThree + (c.numberLength > 64 ? ellipsis : "7"));
    }
}
