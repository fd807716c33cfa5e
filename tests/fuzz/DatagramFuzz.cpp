// libFuzzer target: any bytes as one UDP datagram through the MSC over Ethernet reader.
// What it finds must be a message from F0 to F7 that the datagram holds: MSC, or a MIDI
// Time Code full frame, which the receivers hand to their timecode.
#include "MscDatagram.h"
#include "MscInfo.h"
#include "Timecode.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (auto message = MscDatagram::read (data, size))
    {
        const auto* bytes = message->getRawData();
        const auto length = message->getRawDataSize();

        const auto isMsc = decodeMsc (bytes, length).has_value();

        if (length < 6 || bytes[0] != 0xf0 || bytes[length - 1] != 0xf7
             || ! (isMsc || TimecodeMessages::isFullFrame (bytes, length))
             || (size_t) length > size - MscDatagram::headerSize)
            __builtin_trap();
    }

    return 0;
}
