#include "MscDatagram.h"
#include "MidiFramer.h"
#include "HandedOn.h"

#include <algorithm>

namespace
{
    constexpr juce::uint8 header[] = { 'G', 'M', 'A', 0, 'M', 'S', 'C', 0 };
}

std::optional<juce::MidiMessage> MscDatagram::read (const juce::uint8* data, size_t size)
{
    if (size < (size_t) headerSize || ! std::equal (std::begin (header), std::end (header), data))
        return {};

    const auto* end = data + size;
    const auto* start = std::find (data + headerSize, end, (juce::uint8) 0xf0);
    const auto* last = std::find (start, end, (juce::uint8) 0xf7);

    if (last == end)
        return {};

    // What no input hands on costs no framing: a flood of large System Exclusive
    // datagrams that are not MSC is turned away by its first bytes.
    if (! isHandedOn (start, (int) (last - start + 1)))
        return {};

    std::optional<juce::MidiMessage> message;

    MidiFramer framer ([&] (const juce::uint8* bytes, int numBytes)
                       {
                           // Only System Exclusive travels so: MSC, and timecode's full frames.
                           if (bytes[0] == 0xf0 && isHandedOn (bytes, numBytes))
                               message.emplace (bytes, numBytes);
                       });

    for (const auto* byte = start; byte <= last; ++byte)
        framer.push (*byte);

    return message;
}
