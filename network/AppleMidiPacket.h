#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The session packets of a network MIDI session (Apple's protocol beside RTP-MIDI):
    invitations and their answers, the end of a session, and clock exchanges. They begin
    with FF FF, which no RTP packet can, so both kinds share the data port. All fields
    are big-endian. */
namespace AppleMidi
{
    enum class Kind
    {
        invitation,     // IN
        accepted,       // OK
        rejected,       // NO
        end,            // BY
        clock,          // CK
        feedback,       // RS: what the receiver has, so the sender may shorten its journal
        other
    };

    struct Packet
    {
        Kind kind = Kind::other;

        /** The initiator's token, in IN, OK, NO and BY; 0 where BY leaves it out. */
        std::uint32_t token = 0;

        /** The sender's SSRC: the number it puts in its RTP packets. */
        std::uint32_t ssrc = 0;

        /** The sender's name, in IN and OK; empty where it is left out. */
        juce::String name;

        /** CK: 0 from the initiator, 1 the answer, 2 the initiator's last. */
        int count = 0;
        std::array<std::uint64_t, 3> timestamps {};
    };

    constexpr std::size_t maxNameSize = 255;

    /** Whether a datagram is a session packet rather than RTP. */
    bool isSessionPacket (const juce::uint8* data, std::size_t size);

    /** The packet, or nothing where it is too short or no session packet at all. The name
        is read as readNetworkText reads text: up to its zero byte or the end, at most
        maxNameSize bytes, with what is not UTF-8 replaced. */
    std::optional<Packet> parse (const juce::uint8* data, std::size_t size);

    /** IN, OK, NO or BY, with the protocol version 2 and, where it is not empty, the name. */
    std::vector<juce::uint8> makeExchange (Kind kind, std::uint32_t token, std::uint32_t ssrc, const juce::String& name = {});

    /** CK with its count and timestamps (100 µs units). */
    std::vector<juce::uint8> makeClock (std::uint32_t ssrc, int count, const std::array<std::uint64_t, 3>& timestamps);
}
