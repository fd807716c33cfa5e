#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

/** What one participant of a network MIDI session sends on the data port: RTP packets
    carrying MIDI (RFC 6295), read in the order of their sequence numbers.

    Only the messages that isHandedOn() accepts are handed on: a short one (a quarter
    frame) as it came, a System Exclusive message whole (F0 to F7), whether they came in one command or in segments over several packets. A message whose segments were
    broken by a lost packet is not handed on. The recovery journal and guard packets are
    skipped by their lengths and never replayed. A malformed packet is dropped whole and
    leaves the state as it was.
*/
class RtpMidiStream
{
public:
    struct Outcome
    {
        /** The packet could not be read; nothing of it was handed on. */
        bool malformed = false;

        /** A duplicate, or a packet at most oldWindow behind the newest: not read again. */
        bool old = false;

        /** Packets missing before this one: the sequence numbers skipped, up to 65,279. */
        int numLost = 0;

        /** System Exclusive messages that were not handed on because a lost packet
            broke their segments; each is counted once. */
        int numBroken = 0;

        /** Messages that would have been handed on but were longer than maxSysExSize. */
        int numTooLong = 0;
    };

    using Handler = std::function<void (const juce::uint8* message, int size)>;

    /** Reads one RTP packet and hands each message that isHandedOn() accepts to handle. */
    Outcome receive (const juce::uint8* packet, std::size_t size, const Handler& handle);

    /** Starts afresh: a participant that restarted has new numbers. */
    void reset();

    /** How far behind the newest packet one is taken as old rather than as a jump ahead. */
    static constexpr int oldWindow = 256;

    /** A System Exclusive message longer than this is dropped rather than grown. */
    static constexpr std::size_t maxSysExSize = 65536;

private:
    std::optional<std::uint16_t> lastSequence;

    // A message in segments, from its first segment to its last.
    std::vector<juce::uint8> sysEx;
    bool sysExOpen = false;
    bool sysExDropped = false;
};
