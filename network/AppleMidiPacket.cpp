/*
 * Translates between session datagrams and their fields, with one table of command letters serving
 * both directions. Parsing settles the kind first, then checks the size that kind needs before
 * reading its fields. The make functions append fields in the order in which parsing expects them,
 * so a change to a layout has to be made on both sides.
 */
#include "AppleMidiPacket.h"
#include "NetworkText.h"

namespace
{
    struct Command
    {
        char a, b;
        AppleMidi::Kind kind;
    };

    // Kind::other has no row: unknown letters leave a packet at that default, and writeCommand()
    // would add no letters for it.
    constexpr Command commands[] =
    {
        { 'I', 'N', AppleMidi::Kind::invitation },
        { 'O', 'K', AppleMidi::Kind::accepted },
        { 'N', 'O', AppleMidi::Kind::rejected },
        { 'B', 'Y', AppleMidi::Kind::end },
        { 'C', 'K', AppleMidi::Kind::clock },
        { 'R', 'S', AppleMidi::Kind::feedback },
    };

    // Marker and letters 4, version 4, token 4 and SSRC 4 make 16 bytes. A clock packet has 4,
    // SSRC 4, count 1, padding 3 and three timestamps of 8, which make 36.
    constexpr std::size_t exchangeSize = 16;
    constexpr std::size_t clockSize = 36;

    std::uint32_t read32 (const juce::uint8* p)
    {
        // Widened before the shift, since a byte of 0x80 or more moved up by 24 would not fit a
        // signed int.
        return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
    }

    std::uint64_t read64 (const juce::uint8* p)
    {
        return ((std::uint64_t) read32 (p) << 32) | read32 (p + 4);
    }

    void write32 (std::vector<juce::uint8>& out, std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back ((juce::uint8) (value >> shift));
    }

    void writeCommand (std::vector<juce::uint8>& out, AppleMidi::Kind kind)
    {
        // This replaces whatever out held, so the command must be written before the other fields.
        out = { 0xff, 0xff };

        for (const auto& command : commands)
            if (command.kind == kind)
            {
                out.push_back ((juce::uint8) command.a);
                out.push_back ((juce::uint8) command.b);
            }
    }
}

bool AppleMidi::isSessionPacket (const juce::uint8* data, std::size_t size)
{
    return size >= 2 && data[0] == 0xff && data[1] == 0xff;
}

std::optional<AppleMidi::Packet> AppleMidi::parse (const juce::uint8* data, std::size_t size)
{
    if (size < 4 || ! isSessionPacket (data, size))
        return std::nullopt;

    Packet packet;

    for (const auto& command : commands)
        if (data[2] == (juce::uint8) command.a && data[3] == (juce::uint8) command.b)
            packet.kind = command.kind;

    switch (packet.kind)
    {
        case Kind::invitation:
        case Kind::accepted:
        case Kind::rejected:
        case Kind::end:
        {
            // A Mac's BY may carry no token: version and SSRC are what it must hold.
            if (packet.kind == Kind::end && size >= 12 && size < exchangeSize)
            {
                // With 12 to 15 bytes the SSRC stands at offset 8, where the token would otherwise
                // be.
                packet.ssrc = read32 (data + 8);
                return packet;
            }

            if (size < exchangeSize)
                return std::nullopt;

            packet.token = read32 (data + 8);
            packet.ssrc = read32 (data + 12);

            if (size > exchangeSize)
                packet.name = readNetworkText (data + exchangeSize, size - exchangeSize, maxNameSize);

            return packet;
        }

        case Kind::clock:
            if (size < clockSize)
                return std::nullopt;

            packet.ssrc = read32 (data + 4);
            packet.count = data[8];

            // The timestamps start at 12, 20 and 28, and the last ends at 36, the size checked
            // above.
            for (int i = 0; i < 3; ++i)
                packet.timestamps[(std::size_t) i] = read64 (data + 12 + 8 * i);

            return packet;

        case Kind::feedback:
            if (size < 8)
                return std::nullopt;

            packet.ssrc = read32 (data + 4);
            return packet;

        case Kind::other:
            // Unknown letters still give a packet, with its fields at their defaults, so a caller
            // can tell it from a malformed one.
            break;
    }

    return packet;
}

std::vector<juce::uint8> AppleMidi::makeExchange (Kind kind, std::uint32_t token, std::uint32_t ssrc, const juce::String& name)
{
    std::vector<juce::uint8> out;
    writeCommand (out, kind);
    write32 (out, 2);
    write32 (out, token);
    write32 (out, ssrc);

    if (name.isNotEmpty())
    {
        const auto* utf8 = name.toRawUTF8();
        // The extra byte is the string's closing zero, at which the reader of the name stops.
        out.insert (out.end(), utf8, utf8 + std::strlen (utf8) + 1);
    }

    return out;
}

std::vector<juce::uint8> AppleMidi::makeClock (std::uint32_t ssrc, int count, const std::array<std::uint64_t, 3>& timestamps)
{
    std::vector<juce::uint8> out;
    writeCommand (out, Kind::clock);
    write32 (out, ssrc);
    // Three zero bytes after the count put the first timestamp at offset 12.
    out.insert (out.end(), { (juce::uint8) count, 0, 0, 0 });

    for (auto timestamp : timestamps)
    {
        write32 (out, (std::uint32_t) (timestamp >> 32));
        write32 (out, (std::uint32_t) timestamp);
    }

    return out;
}
