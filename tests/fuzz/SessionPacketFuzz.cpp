// libFuzzer target: any bytes as one datagram through the reader of network MIDI session
// packets (IN, OK, NO, BY, CK, RS). A name read must be UTF-8 of at most 255 bytes with no
// control character, and an exchange written again must read back the same.
#include "AppleMidiPacket.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto packet = AppleMidi::parse (data, size);

    if (! packet.has_value())
        return 0;

    const auto* name = packet->name.toRawUTF8();
    const auto nameSize = std::strlen (name);

    if (nameSize > AppleMidi::maxNameSize || ! juce::CharPointer_UTF8::isValidString (name, (int) nameSize))
        __builtin_trap();

    for (size_t i = 0; i < nameSize; ++i)
        if ((unsigned char) name[i] < 0x20 || name[i] == 0x7f)
            __builtin_trap();

    switch (packet->kind)
    {
        case AppleMidi::Kind::invitation:
        case AppleMidi::Kind::accepted:
        case AppleMidi::Kind::rejected:
        case AppleMidi::Kind::end:
        {
            const auto written = AppleMidi::makeExchange (packet->kind, packet->token, packet->ssrc, packet->name);
            const auto again = AppleMidi::parse (written.data(), written.size());

            if (! again.has_value() || again->kind != packet->kind || again->token != packet->token
                 || again->ssrc != packet->ssrc || again->name != packet->name)
                __builtin_trap();

            break;
        }

        case AppleMidi::Kind::clock:
        {
            const auto written = AppleMidi::makeClock (packet->ssrc, packet->count, packet->timestamps);
            const auto again = AppleMidi::parse (written.data(), written.size());

            if (! again.has_value() || again->count != packet->count || again->timestamps != packet->timestamps)
                __builtin_trap();

            break;
        }

        case AppleMidi::Kind::feedback:
        case AppleMidi::Kind::other:
            break;
    }

    return 0;
}
