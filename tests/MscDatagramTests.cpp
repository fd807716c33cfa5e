/*
 * Builds show control datagrams byte by byte and checks which message, if any, MscDatagram::read
 * finds in them. The helpers join a header, a length field and System Exclusive bytes.
 * decodeDatagram then runs the result through read, decodeMsc and formatMsc, so a test can compare
 * one line of text. decodeFile sends a bare message through decodeCapture instead, which gives the
 * second test its reference. The last test works on the raw result of read, with random content
 * and with a message of maximum size.
 */
#include "CaptureDecoder.h"
#include "MscDatagram.h"
#include "Timecode.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // The left side is taken by value, so a chain such as header + length (0) + go grows a copy
    // and leaves the shared constants as they are.
    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    const Bytes header { 'G', 'M', 'A', 0, 'M', 'S', 'C', 0 };

    // Lowest byte first: 24, the size of a datagram around the 12-byte go, becomes 18 00 00 00 in
    // hex.
    Bytes length (juce::uint32 value)
    {
        return { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16), (juce::uint8) (value >> 24) };
    }

    // A datagram as the consoles send it, its length field the whole datagram's.
    Bytes datagram (const Bytes& sysex)
    {
        return header + length ((juce::uint32) (12 + sysex.size())) + sysex;
    }

    // Device 1, format 1, command 1, then cue number "1.5", a zero as separator and list "2".
    const Bytes go { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, '1', '.', '5', 0x00, '2', 0xf7 };
    const Bytes stop { 0xf0, 0x7f, 0x10, 0x02, 0x10, 0x02, 0xf7 };

    // What the decode tool prints for a datagram, or "" where it holds no MSC message.
    std::string decodeDatagram (const Bytes& bytes)
    {
        // An empty result has two causes: read finds no message, or decodeMsc turns down the one
        // it found. The tables below don't tell them apart.
        if (auto message = MscDatagram::read (bytes.data(), bytes.size()))
            if (auto msc = decodeMsc (message->getRawData(), message->getRawDataSize()))
                return formatMsc (*msc, {});

        return {};
    }

    // What the decode tool prints for the same bytes in a capture file.
    std::string decodeFile (const Bytes& bytes)
    {
        MemoryCaptureInput in ({ bytes.begin(), bytes.end() });
        std::ostringstream out, err;
        decodeCapture (in, "capture", {}, out, err);
        auto text = out.str();
        // Drops the one character that ends the output, so that the text can equal what formatMsc
        // returns.
        return text.empty() ? text : text.substr (0, text.size() - 1);
    }
}

TEST (MscDatagram, CarriesTheMessageWhateverItsLengthFieldSays)
{
    // Content starts at byte 12 whatever stands in the length field. In "header without its
    // length" the first four bytes of go, F0 included, fall into that field, so no F0 is left to
    // start a message. With two messages in one datagram the first is taken. The clock byte F8 is
    // dropped from the middle, so the 01 after it is still read as the command.
    const struct
    {
        const char* name;
        Bytes bytes;
        std::string expected;
    } cases[] = {
        { "a GO with number and list",         datagram (go),                              "Id: 1 | Lighting | Go | List:2 | 1.5" },
        { "a STOP",                            datagram (stop),                            "Id: 16 | Sound | Stop" },
        { "length 0",                          header + length (0) + go,                   "Id: 1 | Lighting | Go | List:2 | 1.5" },
        { "length of the message alone",       header + length (12) + go,                  "Id: 1 | Lighting | Go | List:2 | 1.5" },
        { "length far past the end",           header + length (0xffffffff) + go,          "Id: 1 | Lighting | Go | List:2 | 1.5" },
        { "big-endian length",                 header + Bytes { 0, 0, 0, 24 } + go,        "Id: 1 | Lighting | Go | List:2 | 1.5" },
        { "padding before and after",          header + length (0) + Bytes { 0, 0 } + go + Bytes { 0, 0, 0 },
                                                                                           "Id: 1 | Lighting | Go | List:2 | 1.5" },
        { "a second message after the first",  datagram (stop + go),                       "Id: 16 | Sound | Stop" },
        { "a clock byte inside, as in a file", datagram ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0xf8, 0x01, '7', 0xf7 }),
                                                                                           "Id: 1 | Lighting | Go | 7" },
        { "no header",                         go,                                         "" },
        { "header cut short",                  Bytes { 'G', 'M', 'A', 0, 'M', 'S' },       "" },
        { "header without its length",         header + go,                                "" },
        { "another header",                    Bytes { 'G', 'M', 'A', 0, 'M', 'S', 'D', 0 } + length (0) + go, "" },
        { "header alone",                      header + length (12),                       "" },
        { "empty",                             Bytes {},                                   "" },
        { "no F7",                             datagram (Bytes (go.begin(), go.end() - 1)),"" },
        { "F7 before F0",                      datagram (Bytes { 0xf7 } + Bytes (go.begin(), go.end() - 1)), "" },
        { "F0 only in the length field",       header + Bytes { 0xf0, 0, 0, 0 } + Bytes (go.begin() + 1, go.end()), "" },
        { "a System Exclusive that is not MSC",datagram ({ 0xf0, 0x43, 0x10, 0x4c, 0x00, 0x00, 0x7e, 0x00, 0xf7 }), "" },
        { "MSC cut by a note-on",              datagram ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x90, 0x3c, 0x64, 0xf7 }), "" },
        { "too short for MSC",                 datagram ({ 0xf0, 0x7f, 0x01, 0x02, 0xf7 }), "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (decodeDatagram (c.bytes), c.expected) << c.name;
}

TEST (MscDatagram, WellFormedDatagramsDecodeAsTheirMessageFromAFile)
{
    const Bytes messages[] = {
        go,
        stop,
        { 0xf0, 0x7f, 0x7f, 0x02, 0x7f, 0x01, '1', 0x00, '2', 0x00, '3', 0xf7 },
        { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0xf7 },
        { 0xf0, 0x7f, 0x05, 0x02, 0x20, 0x0a, 0xf7 },
    };

    for (const auto& message : messages)
    {
        const auto fromFile = decodeFile (message);
        // Without this check, two empty texts would count as a match.
        EXPECT_FALSE (fromFile.empty());
        EXPECT_EQ (decodeDatagram (datagram (message)), fromFile);
    }
}

TEST (MscDatagram, AnyContentOfAnySizeIsSafe)
{
    // The fixed seed gives the same bytes on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 random (20261215);
    std::uniform_int_distribution<int> byte (0, 255);

    // Sizes count the content behind the 12 header bytes. With one byte there is no room for both
    // F0 and F7.
    for (const size_t size : { (size_t) 1, (size_t) 13, (size_t) 200, (size_t) 1500, (size_t) 65507 })
    {
        for (int round = 0; round < 20; ++round)
        {
            // Random bytes behind a valid header, with a few F0 and F7 bytes among them.
            auto bytes = header + length ((juce::uint32) size);
            // Keeps the 12 bytes already there and adds the content as zeros, which the loop then
            // overwrites.
            bytes.resize (size + 12);

            for (auto it = bytes.begin() + 12; it != bytes.end(); ++it)
                *it = (juce::uint8) byte (random);

            // Random content may well hold no message, so an empty result passes. The checks apply
            // to what read does return.
            if (auto message = MscDatagram::read (bytes.data(), bytes.size()))
            {
                EXPECT_EQ (message->getRawData()[0], 0xf0);
                EXPECT_EQ (message->getRawData()[message->getRawDataSize() - 1], 0xf7);
                // Besides show control, read may hand back a full-frame timecode message, which
                // decodeMsc need not accept.
                EXPECT_TRUE (decodeMsc (message->getRawData(), message->getRawDataSize()).has_value()
                             || TimecodeMessages::isFullFrame (message->getRawData(), message->getRawDataSize()));
            }
        }
    }

    // The whole of a maximum-size datagram is one long GO.
    auto longGo = Bytes { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 } + Bytes (65507 - 12 - 7, '9') + Bytes { 0xf7 };
    // Six opening bytes, 65488 nines and the F7 make 65495, and 12 more for the header make 65507,
    // the largest UDP payload over IPv4. The temporary vector lives until this statement ends,
    // which covers the whole call to read.
    const auto message = MscDatagram::read (datagram (longGo).data(), 65507);
    ASSERT_TRUE (message.has_value());
    EXPECT_EQ (message->getRawDataSize(), 65507 - 12);
}
