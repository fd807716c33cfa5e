#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/** MSC over Ethernet, as grandMA2 and dot2 consoles send it over UDP (port 6004 by
    default): the 8 bytes "GMA\0MSC\0", a 32-bit little-endian length, then one MIDI
    Show Control System Exclusive message.

    Senders do not all fill in the length rightly, so it is not relied on: the message
    runs from the first F0 after the length field to the next F7, and is framed as the
    same bytes in a capture file would be.
*/
namespace MscDatagram
{
    constexpr int headerSize = 12;

    /** The MSC message that the datagram carries, F0 to F7, or a MIDI Time Code full
        frame carried the same way; nothing where the datagram is not MSC over Ethernet
        (no header, no complete System Exclusive message, or one that is neither).
        Any size and content is safe to pass. */
    std::optional<juce::MidiMessage> read (const juce::uint8* data, size_t size);
}
