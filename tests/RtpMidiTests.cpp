/*
 * Feeds hand-built bytes to the RTP-MIDI stream reader and to the parser of AppleMIDI session
 * packets, without sockets or threads. Most stream tests are tables: a MIDI list gets its section
 * header, then its RTP header, and goes through receive(), whose outcome and handed-on messages
 * are compared with the row. A stream remembers the last sequence number and any SysEx still in
 * segments, so the order of packets within a row matters and each row starts with a new stream.
 * The AppleMIDI tests check the exact bytes written, what is read back and what is refused.
 */
#include "AppleMidiPacket.h"
#include "RtpMidiStream.h"

#include <gtest/gtest.h>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // An RTP-MIDI packet: the RTP header (version 2, payload type 97) with its sequence
    // number, then the command section as given.
    Bytes rtp (std::uint16_t sequence, Bytes section, juce::uint8 firstByte = 0x80)
    {
        // In the first byte, 0x80 is version 2; a test adds 0x20 for padding, 0x10 for an
        // extension and the number of CSRCs in the low four bits. The timestamp and the SSRC are
        // fixed. An empty section leaves the bare 12-byte header.
        Bytes packet { firstByte, 0x61, (juce::uint8) (sequence >> 8), (juce::uint8) sequence,
                       0, 0, 0x85, 0xcd, 0x5d, 0xca, 0x90, 0x68 };

        for (auto byte : section)
            packet.push_back (byte);

        return packet;
    }

    // A short command section header: Z set (the first command has a delta time), LEN.
    Bytes list (Bytes midi, juce::uint8 flags = 0x20)
    {
        // The short form has four bits for the length. A delta byte and an eight-byte GO make 9,
        // so with the default flag the header is 0x29.
        Bytes section { (juce::uint8) (flags | midi.size()) };

        // Above 15 the header built before is replaced by two bytes: 0x80 and the flags with the
        // top four bits of the length, then the low eight. A list of 18 bytes gets 0xa0 0x12.
        // Twelve bits end at 4,095, so a longer list would spill into the flags.
        if (midi.size() > 15)
            section = { (juce::uint8) (0x80 | flags | (midi.size() >> 8)), (juce::uint8) midi.size() };

        section.insert (section.end(), midi.begin(), midi.end());
        return section;
    }

    Bytes concat (std::initializer_list<Bytes> parts)
    {
        Bytes all;

        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());

        return all;
    }

    // Two MIDI Show Control GOs that differ in the cue byte alone, '1' and '2', so a test can tell
    // which one came through and in what order.
    const Bytes go1 { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0xf7 };
    const Bytes go2 { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x32, 0xf7 };

    struct Received
    {
        std::vector<Bytes> messages;
        // The outcome of the last packet only: each call to receive() replaces the one before.
        // Tests that need sums over the packets call receive() themselves.
        RtpMidiStream::Outcome last;
    };

    // Runs the packets through one stream in the order given and copies out each message, so
    // segments and sequence numbers carry over from packet to packet.
    Received receiveAll (RtpMidiStream& stream, const std::vector<Bytes>& packets)
    {
        Received received;

        for (const auto& packet : packets)
            received.last = stream.receive (packet.data(), packet.size(), [&] (const juce::uint8* data, int size)
            {
                received.messages.emplace_back (data, data + size);
            });

        return received;
    }
}

// The flags in a section header are 0x20 for a delta time before the first command (Z), 0x40 for a
// journal after the list (J) and 0x10 for P. In the row with the CSRC, 0xb1 is version 2 with
// padding, an extension and one CSRC: four bytes of CSRC, a four-byte extension header announcing
// one word, that word, the list, and three bytes of padding whose last byte gives their number.
TEST (RtpMidiStream, ReadsTheCommandSectionsOfRfc6295)
{
    struct Case
    {
        const char* what;
        std::vector<Bytes> packets;
        std::vector<Bytes> expected;
    };

    // A SysEx in segments shows its place by its first and last bytes: f0 ... f0 opens it, f7 ...
    // f0 goes on, f7 ... f7 ends it and f7 f4 cancels it. In the row with three packets the parts
    // 7f 01, 02 01 and 01 31 come together as go1. In the row with running status, 3e 40 has no
    // status byte and takes the 0x90 before it; the delta time 81 00 ahead of it is 128, seven
    // bits from each byte.
    const Case cases[] =
    {
        { "a whole SysEx, as the npm peer sends it",
          { rtp (1, list (concat ({ { 0x00 }, go1 }))) }, { go1 } },
        { "no delta time before the first command (Z clear)",
          { rtp (1, list (go1, 0x00)) }, { go1 } },
        { "the long header form",
          { rtp (1, list (concat ({ { 0x00 }, go1, { 0x00 }, go2 }))) }, { go1, go2 } },
        { "several commands with delta times of one to four bytes, and running status",
          { rtp (1, list (concat ({ { 0x00, 0x90, 0x3c, 0x40 }, { 0x81, 0x00, 0x3e, 0x40 }, { 0xff, 0xff, 0xff, 0x7f }, go1,
                                    { 0x05, 0xf8 }, { 0x00 }, go2 }))) }, { go1, go2 } },
        { "a note-on and a program change before the SysEx, P set",
          { rtp (1, list (concat ({ { 0x00, 0x90, 0x3c, 0x40, 0x00, 0xc0, 0x05, 0x00 }, go1 }), 0x30)) }, { go1 } },
        { "realtime bytes inside a SysEx are not part of it",
          { rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x01, 0xf8, 0x02, 0x01, 0xfe, 0x01, 0x31, 0xf7 })) }, { go1 } },
        { "segments over three packets: first, middle, last",
          { rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x01, 0xf0 })), rtp (2, list ({ 0x00, 0xf7, 0x02, 0x01, 0xf0 })),
            rtp (3, list ({ 0x00, 0xf7, 0x01, 0x31, 0xf7 })) }, { go1 } },
        { "first and last segments in one packet",
          { rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x01, 0x02, 0xf0, 0x00, 0xf7, 0x01, 0x01, 0x31, 0xf7 })) }, { go1 } },
        { "a cancelled SysEx, then a whole one",
          { rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x01, 0xf0 })), rtp (2, list (concat ({ { 0x00, 0xf7, 0xf4, 0x00 }, go2 }))) }, { go2 } },
        { "a last segment whose start never came",
          { rtp (1, list ({ 0x00, 0xf7, 0x01, 0x01, 0x31, 0xf7 })) }, {} },
        { "a SysEx started again before its end: only the new one",
          { rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x01, 0xf0 })), rtp (2, list (concat ({ { 0x00 }, go2 }))) }, { go2 } },
        { "segments broken by a lost packet are no message",
          { rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x01, 0xf0 })), rtp (3, list ({ 0x00, 0xf7, 0x01, 0x31, 0xf7 })) }, {} },
        { "a journal after the list is skipped (J set), and a guard packet holds no command",
          { rtp (1, concat ({ list (concat ({ { 0x00 }, go1 }), 0x60), { 0x80, 0x00, 0x05, 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x39, 0xf7 } })),
            rtp (2, concat ({ list ({}, 0x40), { 0x00, 0x00, 0x01, 0xf0, 0x7f, 0xf7 } })) }, { go1 } },
        { "CSRCs, a header extension and padding are honoured",
          { concat ({ rtp (1, { 0, 0, 0, 1, 0xbe, 0xde, 0x00, 0x01, 1, 2, 3, 4 }, 0xb1), list (concat ({ { 0x00 }, go1 })), { 0, 0, 3 } }) }, { go1 } },
        { "a duplicate is not read again",
          { rtp (7, list (concat ({ { 0x00 }, go1 }))), rtp (7, list (concat ({ { 0x00 }, go1 }))) }, { go1 } },
        { "only MSC is handed on: no empty SysEx, no other Universal message",
          { rtp (1, list (concat ({ { 0x00, 0xf0, 0xf7, 0x00, 0xf0, 0x7e, 0x01, 0x06, 0x01, 0xf7, 0x00, 0xf0, 0x7f, 0x01, 0x06, 0x02, 0xf7 },
                                    { 0x00 }, go1, { 0x00, 0xf0, 0x7f, 0x01, 0x02, 0xf7 } }))) }, { go1 } },
        { "the sequence number wraps",
          { rtp (65535, list (concat ({ { 0x00 }, go1 }))), rtp (0, list (concat ({ { 0x00 }, go2 }))) }, { go1, go2 } },
    };

    for (const auto& c : cases)
    {
        // The rows reuse sequence number 1, which a shared stream would take for a duplicate, and
        // a SysEx left open by one row would reach into the next.
        RtpMidiStream stream;
        const auto received = receiveAll (stream, c.packets);
        EXPECT_EQ (received.messages, c.expected) << c.what;
        EXPECT_FALSE (received.last.malformed) << c.what;
    }
}

TEST (RtpMidiStream, QuarterFramesAndFullFramesAreHandedOnInTheirPlace)
{
    // A train's first quarter frames (frames 5, then 0 seconds) and a full frame at
    // 01:00:10:05, 25 fps.
    const Bytes qf0 { 0xf1, 0x05 }, qf1 { 0xf1, 0x10 }, qf2 { 0xf1, 0x2a };
    // The hour byte 0x21 holds the rate and the hour: 0x20 is 25 fps and 1 the hour; 0x0a is 10
    // seconds and 0x05 frame 5. A quarter frame carries four bits, with the piece's number in the
    // high half: 0x05 is piece 0 with value 5, and 0x2a is piece 2, the low half of the seconds,
    // with value 10.
    const Bytes full { 0xf0, 0x7f, 0x7f, 0x01, 0x01, 0x21, 0x00, 0x0a, 0x05, 0xf7 };

    struct Case
    {
        const char* what;
        std::vector<Bytes> packets;
        std::vector<Bytes> expected;
    };

    // A malformed packet hands on nothing, not even the good quarter frame ahead of the fault, so
    // that row expects qf1 alone. The System Common row works only if each length is known: f2 has
    // two data bytes, f3 one and f6 none, and a wrong length would misplace the next delta time. A
    // quarter frame is whole in itself, so a gap costs just those in the lost packet.
    const Case cases[] =
    {
        { "one quarter frame a packet, as a sender sends them at 120 a second",
          { rtp (1, list ({ 0x00, 0xf1, 0x05 })), rtp (2, list ({ 0x00, 0xf1, 0x10 })), rtp (3, list ({ 0x00, 0xf1, 0x2a })) },
          { qf0, qf1, qf2 } },
        { "several in a list with delta times, among MSC and other messages",
          { rtp (1, list (concat ({ { 0x00, 0xf1, 0x05, 0x03, 0x90, 0x3c, 0x40 }, { 0x81, 0x00, 0xf1, 0x10 }, { 0x00 }, go1,
                                    { 0x02, 0xf8, 0x02, 0xf1, 0x2a } }))) },
          { qf0, qf1, go1, qf2 } },
        { "a full frame whole, and in segments over two packets",
          { rtp (1, list (concat ({ { 0x00 }, full, { 0x00, 0xf1, 0x05 } }))),
            rtp (2, list ({ 0x00, 0xf0, 0x7f, 0x7f, 0x01, 0xf0 })), rtp (3, list ({ 0x00, 0xf7, 0x01, 0x21, 0x00, 0x0a, 0x05, 0xf7 })) },
          { full, qf0, full } },
        { "a quarter frame ends running status: a note after it without its own is malformed, the packet dropped whole",
          { rtp (1, list ({ 0x00, 0x90, 0x3c, 0x40, 0x00, 0xf1, 0x05, 0x00, 0x3e, 0x40 })), rtp (2, list ({ 0x00, 0xf1, 0x10 })) },
          { qf1 } },
        { "a quarter frame without its data byte is malformed",
          { rtp (1, list ({ 0x00, 0xf1 })), rtp (2, list ({ 0x00, 0xf1, 0x2a })) },
          { qf2 } },
        { "other System Common messages are not handed on, nor their data taken as a quarter frame's",
          { rtp (1, list ({ 0x00, 0xf2, 0x01, 0x02, 0x00, 0xf3, 0x05, 0x00, 0xf6, 0x00, 0xf1, 0x05 })) },
          { qf0 } },
        { "a quarter frame in a lost packet is lost, the others handed on",
          { rtp (1, list ({ 0x00, 0xf1, 0x05 })), rtp (3, list ({ 0x00, 0xf1, 0x2a })) },
          { qf0, qf2 } },
    };

    for (const auto& c : cases)
    {
        RtpMidiStream stream;
        // The malformed flag is not checked here, because two of the rows contain a malformed
        // packet on purpose.
        EXPECT_EQ (receiveAll (stream, c.packets).messages, c.expected) << c.what;
    }
}

TEST (RtpMidiStream, MalformedPacketsAreDroppedWholeAndChangeNothing)
{
    // The most a datagram holds, with a SysEx that never ends.
    Bytes huge (65507, 0x00);
    // Bytes 12 and 13, 0xaf 0xff, announce a long list of 4,095 bytes with a first delta time.
    // That is the zero at byte 14, and the SysEx opens at byte 15. The rest is zeros, which are
    // valid data bytes, so the reader reaches the end of the list without finding an f7.
    huge[0] = 0x80;
    huge[12] = 0xaf;
    huge[13] = 0xff;
    huge[15] = 0xf0;

    // Each row breaks one length or one rule. 0x2f announces 15 bytes where three follow; 0x8f
    // announces 15 CSRCs, 60 bytes, in a packet that ends after its header; a last byte of 0xff
    // claims 255 bytes of padding; and the extension has two of its four header bytes. The two
    // rows about delta times break the limit of four bytes and the rule that the last byte has its
    // top bit clear.
    const std::pair<const char*, Bytes> cases[] =
    {
        { "shorter than an RTP header",         { 0x80, 0x61, 0x00 } },
        { "not RTP version 2",                  rtp (1, list (concat ({ { 0x00 }, go1 })), 0x40) },
        { "no command section",                 rtp (1, {}) },
        { "the list longer than the packet",    rtp (1, { 0x2f, 0x00, 0xf0, 0x7f }) },
        { "a long header cut off",              rtp (1, { 0x80 }) },
        { "a delta time of five bytes",         rtp (1, list ({ 0x81, 0x81, 0x81, 0x81, 0x01, 0xf8 })) },
        { "a delta time cut off",               rtp (1, list ({ 0x00, 0xf8, 0x81 })) },
        { "data with no status to run on",      rtp (1, list ({ 0x00, 0x3c, 0x40 })) },
        { "a note-on cut off",                  rtp (1, list ({ 0x00, 0x90, 0x3c })) },
        { "a SysEx that runs past the list",    rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x01 })) },
        { "a status byte inside a SysEx",       rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x90, 0xf7 })) },
        { "CSRCs past the end",                 rtp (1, {}, 0x8f) },
        { "padding past the end",               concat ({ rtp (1, list (concat ({ { 0x00 }, go1 })), 0xa0), { 0xff } }) },
        { "an extension past the end",          rtp (1, { 0xbe, 0xde }, 0x90) },
        { "a datagram of 64 KiB, its SysEx unended",      huge },
    };

    // The malformed packet comes between the two segments of go1. The stream has to keep both the
    // open SysEx and the last number, 1, as they were, so that packet 2 completes the message and
    // follows without a gap.
    for (const auto& [what, packet] : cases)
    {
        RtpMidiStream stream;
        const auto received = receiveAll (stream, { rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x01, 0xf0 })), packet,
                                                    rtp (2, list ({ 0x00, 0xf7, 0x02, 0x01, 0x01, 0x31, 0xf7 })) });

        // The malformed packet neither ends the message in segments nor counts as a loss.
        EXPECT_EQ (received.messages, std::vector<Bytes> { go1 }) << what;
        EXPECT_EQ (received.last.numLost, 0) << what;

        // The packets numbered 1 repeat the number of the first segment in the stream above. A new
        // stream, with nothing received yet, shows that the packet is refused for what it holds.
        RtpMidiStream fresh;
        EXPECT_TRUE (fresh.receive (packet.data(), packet.size(), [] (const juce::uint8*, int) {}).malformed) << what;
    }
}

TEST (RtpMidiStream, GapsAreLossesAndOldPacketsAreNot)
{
    RtpMidiStream stream;
    // Sends a whole message under the given number and returns the outcome. What is handed on does
    // not matter here, so it is ignored.
    const auto one = [&] (std::uint16_t sequence)
    {
        const auto packet = rtp (sequence, list (concat ({ { 0x00 }, go1 })));
        return stream.receive (packet.data(), packet.size(), [] (const juce::uint8*, int) {});
    };

    EXPECT_EQ (one (100).numLost, 0);
    EXPECT_EQ (one (101).numLost, 0);
    // From 101 to 105 the numbers 102, 103 and 104 are missing.
    EXPECT_EQ (one (105).numLost, 3);
    // 103 comes late, behind 105. It is neither read nor counted, and it does not take back the
    // loss already reported.
    EXPECT_TRUE (one (103).old);
    EXPECT_EQ (one (103).numLost, 0);
    // The last number is still 105 after the two old packets, so 106 follows without a gap. Had
    // 103 become the last number, two losses would show here.
    EXPECT_EQ (one (106).numLost, 0);

    // A participant that restarted starts its numbers anew.
    stream.reset();
    // After the reset there is no number to compare with, so the first one is taken as it comes.
    EXPECT_EQ (one (41737).numLost, 0);
}

TEST (RtpMidiStream, AJumpAheadOfAnySizeIsAGapAndOnlyTheLast256AreOld)
{
    struct Case
    {
        const char* what;
        std::uint16_t from, to;
        bool old;
        int numLost;
    };

    // The distance is counted forwards modulo 65,536, and the loss is that distance less one. From
    // 65530 to 4 it is 10, so 9 are lost; from 1000 to 464 it is 65,000, so 64,999. Going back 256
    // is a distance of 65,280 and still old; going back 257 is 65,279 and so a jump ahead with
    // 65,278 lost.
    const Case cases[] =
    {
        { "the next",                               100, 101,   false, 0 },
        { "wrapping to zero",                       65535, 0,   false, 0 },
        { "a gap across the wrap",                  65530, 4,   false, 9 },
        { "a jump of 300",                          1000, 1300, false, 299 },
        { "a jump of 32,768 (a restart, say)",      1000, 33768, false, 32767 },
        { "a jump of 65,000",                       1000, 464,  false, 64999 },
        { "a duplicate",                            1000, 1000, true,  0 },
        { "one behind",                             1000, 999,  true,  0 },
        { "256 behind",                             1000, 744,  true,  0 },
        { "257 behind: a jump of 65,279",           1000, 743,  false, 65278 },
    };

    for (const auto& c : cases)
    {
        RtpMidiStream stream;
        std::vector<Bytes> messages;
        // Returns the outcome and collects what is handed on, so a row can check the number of
        // messages as well as the flags.
        const auto receive = [&] (std::uint16_t sequence, const Bytes& message)
        {
            const auto packet = rtp (sequence, list (concat ({ { 0x00 }, message })));
            return stream.receive (packet.data(), packet.size(), [&] (const juce::uint8* data, int size)
            {
                messages.emplace_back (data, data + size);
            });
        };

        // The first packet sets the number that the second is measured against. Its own outcome is
        // not needed.
        receive (c.from, go1);
        const auto outcome = receive (c.to, go2);
        EXPECT_EQ (outcome.old, c.old) << c.what;
        EXPECT_EQ (outcome.numLost, c.numLost) << c.what;

        // After a jump, the packets that follow it are read as they come.
        const auto next = receive ((std::uint16_t) ((c.old ? c.from : c.to) + 1), go1);
        // An old packet leaves the last number at the first one, so the next is one above that; a
        // jump moves it, so the next is one above the jump. The cast back to 16 bits wraps 65535 +
        // 1 to 0.
        EXPECT_FALSE (next.old) << c.what;
        // Old: the first and the last packet make two messages. Otherwise the middle one was read
        // too, which makes three.
        EXPECT_EQ (messages.size(), c.old ? 2u : 3u) << c.what;
    }
}

TEST (RtpMidiStream, AMessageBrokenByALostPacketIsOneLoss)
{
    struct Case
    {
        const char* what;
        std::vector<Bytes> packets;
        int numBroken, numLost;
    };

    // Lost packets and broken messages are counted apart. Going from 1 to 3 is one lost packet,
    // and the message it breaks counts once, even when two more of its segments follow. In the
    // last row the stream's first packet holds an end without a start: one message broken, but no
    // packet lost, as there was no number before it.
    const Case cases[] =
    {
        { "the middle segment lost, the last in the next packet",
          { rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x01, 0xf0 })), rtp (3, list ({ 0x00, 0xf7, 0x01, 0x31, 0xf7 })) }, 1, 1 },
        { "two segments after the gap",
          { rtp (1, list ({ 0x00, 0xf0, 0x7f, 0x01, 0xf0 })), rtp (3, list ({ 0x00, 0xf7, 0x01, 0xf0 })),
            rtp (4, list ({ 0x00, 0xf7, 0x31, 0xf7 })) }, 1, 1 },
        { "a last segment whose start never came",
          { rtp (1, list ({ 0x00, 0xf7, 0x01, 0x01, 0x31, 0xf7 })) }, 1, 0 },
    };

    for (const auto& c : cases)
    {
        RtpMidiStream stream;
        // An outcome covers a single packet, so the row's numbers are sums. This is what would
        // show a message counted again at each leftover segment.
        int numBroken = 0, numLost = 0;

        for (const auto& packet : c.packets)
        {
            const auto outcome = stream.receive (packet.data(), packet.size(), [] (const juce::uint8*, int) {});
            numBroken += outcome.numBroken;
            numLost += outcome.numLost;
        }

        EXPECT_EQ (numBroken, c.numBroken) << c.what;
        EXPECT_EQ (numLost, c.numLost) << c.what;
    }
}

TEST (AppleMidiPacket, ExchangesAndClocksReadBackAsWritten)
{
    const auto in = AppleMidi::makeExchange (AppleMidi::Kind::invitation, 2539458132u, 1573556328u, "node-peer");
    // The layout is a fixed ff ff, two command letters, then version 2, the token and the SSRC in
    // four bytes each, high byte first, and the name from byte 16 on. Token 2539458132 is
    // 0x975d0e54. The comparison covers the 16 fixed bytes and the first letter of the name.
    const Bytes expectedStart { 0xff, 0xff, 'I', 'N', 0, 0, 0, 2, 0x97, 0x5d, 0x0e, 0x54, 0x5d, 0xca, 0x90, 0x68, 'n' };
    EXPECT_EQ (Bytes (in.begin(), in.begin() + 17), expectedStart);
    // The name is sent with a NUL at its end.
    EXPECT_EQ (in.back(), 0);

    const auto packet = AppleMidi::parse (in.data(), in.size());
    ASSERT_TRUE (packet.has_value());
    EXPECT_EQ (packet->kind, AppleMidi::Kind::invitation);
    EXPECT_EQ (packet->token, 2539458132u);
    EXPECT_EQ (packet->ssrc, 1573556328u);
    EXPECT_EQ (packet->name, "node-peer");

    const auto ck = AppleMidi::makeClock (7, 1, { 30134, 35359, 0 });
    // Four bytes of signature and command, four of SSRC, one for the count, three unused and three
    // timestamps of eight bytes: 4 + 4 + 1 + 3 + 24 = 36.
    EXPECT_EQ (ck.size(), 36u);
    const auto clock = AppleMidi::parse (ck.data(), ck.size());
    ASSERT_TRUE (clock.has_value());
    EXPECT_EQ (clock->kind, AppleMidi::Kind::clock);
    EXPECT_EQ (clock->count, 1);
    EXPECT_EQ (clock->timestamps, (std::array<std::uint64_t, 3> { 30134, 35359, 0 }));
}

// A row without a kind is one the parser has to refuse. What is too short depends on the command:
// 12 bytes are a whole RS, but an IN needs 16 before its name.
TEST (AppleMidiPacket, ReadsWhatPeersSendAndRefusesWhatIsTooShort)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        std::optional<AppleMidi::Kind> kind;
        juce::String name;
    };

    // An unknown command is read as "other", not refused. In a name, a byte that is not valid
    // UTF-8 becomes U+FFFD and reading goes on: in c3 28 the c3 lacks its second byte, so it is
    // replaced and 28 stays as "(". A line end is replaced in the same way, which keeps a name on
    // one line. A NUL ends the name, so the "c" behind it is dropped.
    const Case cases[] =
    {
        { "OK without a name",              { 0xff, 0xff, 'O', 'K', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2 }, AppleMidi::Kind::accepted, "" },
        { "NO",                             { 0xff, 0xff, 'N', 'O', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2 }, AppleMidi::Kind::rejected, "" },
        { "BY with a name (the npm peer)",  { 0xff, 0xff, 'B', 'Y', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 'x', 0 }, AppleMidi::Kind::end, "x" },
        { "a name without its NUL",         { 0xff, 0xff, 'I', 'N', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 'M', 'a', 'c' }, AppleMidi::Kind::invitation, "Mac" },
        { "a name that is not UTF-8",       { 0xff, 0xff, 'I', 'N', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0xc3, 0x28, 0 },
                                            AppleMidi::Kind::invitation, juce::String::fromUTF8 ("\xef\xbf\xbd(") },
        { "a name of two-byte letters without its NUL, cut inside the last",
                                            { 0xff, 0xff, 'I', 'N', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0xc3, 0xbc, 'h', 0xc3 },
                                            AppleMidi::Kind::invitation, juce::String::fromUTF8 ("\xc3\xbch\xef\xbf\xbd") },
        { "a line end in a name",           { 0xff, 0xff, 'O', 'K', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 'a', '\n', 'b', 0, 'c' },
                                            AppleMidi::Kind::accepted, juce::String::fromUTF8 ("a\xef\xbf\xbd" "b") },
        { "RS",                             { 0xff, 0xff, 'R', 'S', 0, 0, 0, 2, 0x12, 0x34, 0, 0 }, AppleMidi::Kind::feedback, "" },
        { "an unknown command",             { 0xff, 0xff, 'Z', 'Z' }, AppleMidi::Kind::other, "" },
        { "IN cut short",                   { 0xff, 0xff, 'I', 'N', 0, 0, 0, 2, 0, 0, 0, 1 }, std::nullopt, "" },
        { "CK cut short",                   { 0xff, 0xff, 'C', 'K', 0, 0, 0, 2, 0 }, std::nullopt, "" },
        { "RTP, not a session packet",      { 0x80, 0x61, 0, 1 }, std::nullopt, "" },
        { "two bytes",                      { 0xff, 0xff }, std::nullopt, "" },
    };

    // 300 bytes of three-byte letters: cut at the last whole letter within 255 bytes.
    Bytes longName { 0xff, 0xff, 'I', 'N', 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2 };
    juce::String expectedLong;

    for (int i = 0; i < 100; ++i)
    {
        longName.insert (longName.end(), { 0xe2, 0x82, 0xac });

        // 85 letters of three bytes are exactly 255; the 86th would end at byte 258, so it is left
        // out whole.
        if (i < 85)
            expectedLong += juce::String::fromUTF8 ("\xe2\x82\xac");
    }

    const auto longPacket = AppleMidi::parse (longName.data(), longName.size());
    ASSERT_TRUE (longPacket.has_value());
    EXPECT_EQ (longPacket->name, expectedLong);
    // strlen counts UTF-8 bytes, not letters, and the limit is one of bytes.
    EXPECT_EQ (std::strlen (longPacket->name.toRawUTF8()), 255u);

    for (const auto& c : cases)
    {
        const auto packet = AppleMidi::parse (c.bytes.data(), c.bytes.size());
        // ASSERT leaves the test when the two disagree, so the code below does not read a kind
        // that the row does not have.
        ASSERT_EQ (packet.has_value(), c.kind.has_value()) << c.what;

        if (packet.has_value())
        {
            EXPECT_EQ (packet->kind, *c.kind) << c.what;
            EXPECT_EQ (packet->name, c.name) << c.what;
        }
    }
}

TEST (RtpMidiStream, AMessageTooLongToKeepIsCountedWhenItWouldHaveBeenHandedOn)
{
    struct Case
    {
        const char* what;
        Bytes header;
        std::size_t size;
        int numHandedOn, numTooLong;
    };

    // The first row stays well short of the limit because the message overshoots the size asked
    // for: it grows in steps of 4,000 bytes. The other two go beyond it. The last row is just as
    // long but is not MIDI Show Control, so it would not have been handed on at any length and is
    // not counted as too long.
    const Case cases[] =
    {
        { "an MSC message short of the limit",  { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 }, RtpMidiStream::maxSysExSize - 8000, 1, 0 },
        { "an MSC message beyond it",           { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 }, RtpMidiStream::maxSysExSize + 4000, 0, 1 },
        { "another SysEx beyond it",            { 0xf0, 0x43, 0x10, 0x4c, 0x00, 0x00 }, RtpMidiStream::maxSysExSize + 4000, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // The header, then segments of 4,000 bytes (a list holds at most 4,095) up to the
        // size, then the end.
        std::vector<Bytes> packets { rtp (1, list (concat ({ { 0x00 }, c.header, { 0xf0 } }))) };

        // The size starts with the header's six bytes and grows by 4,000 a packet until it reaches
        // the size asked for, so it ends less than 4,000 beyond it. A list here is 4,003 bytes:
        // the delta time, f7, the data and f0. The sequence number is one more than the packets
        // built so far, so there is no gap.
        for (auto size = c.header.size(); size < c.size; size += 4000)
            packets.push_back (rtp ((std::uint16_t) (packets.size() + 1), list (concat ({ { 0x00, 0xf7 }, Bytes (4000, 0x31), { 0xf0 } }))));

        packets.push_back (rtp ((std::uint16_t) (packets.size() + 1), list ({ 0x00, 0xf7, 0x31, 0xf7 })));

        RtpMidiStream stream;
        int numHandedOn = 0, numTooLong = 0;

        for (const auto& packet : packets)
        {
            const auto outcome = stream.receive (packet.data(), packet.size(), [&] (const juce::uint8*, int) { ++numHandedOn; });
            // Too long is not malformed: the segments are well formed, and the stream has to read
            // on past the limit to the end of the message.
            EXPECT_FALSE (outcome.malformed) << c.what;
            // Summed over the packets, so the expected 1 also shows that the message is counted
            // once and not again at each further segment.
            numTooLong += outcome.numTooLong;
        }

        EXPECT_EQ (numHandedOn, c.numHandedOn) << c.what;
        EXPECT_EQ (numTooLong, c.numTooLong) << c.what;
    }
}
