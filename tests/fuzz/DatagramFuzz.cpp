// libFuzzer target: any bytes as one UDP datagram through the MSC over Ethernet reader.
// What it finds must be an MSC message from F0 to F7 that the datagram holds.
#include "MscDatagram.h"
#include "MscInfo.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (auto message = MscDatagram::read (data, size))
    {
        const auto* bytes = message->getRawData();
        const auto length = message->getRawDataSize();

        if (length < 6 || bytes[0] != 0xf0 || bytes[length - 1] != 0xf7 || ! decodeMsc (bytes, length).has_value()
             || (size_t) length > size - MscDatagram::headerSize)
            __builtin_trap();
    }

    return 0;
}
