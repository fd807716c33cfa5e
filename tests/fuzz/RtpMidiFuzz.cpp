// libFuzzer target: a participant's RTP-MIDI packets through the payload reader. The
// input is cut into packets, each led by a byte of its length. Each message handed on
// must be a MIDI Time Code quarter frame, or one whole System Exclusive message within
// the size limit that the inputs hand on (MSC, or a full frame).
#include "HandedOn.h"
#include "RtpMidiStream.h"
#include "Timecode.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    RtpMidiStream stream;
    size_t position = 0;

    while (position < size)
    {
        const auto wanted = (size_t) data[position++];
        const auto length = std::min (wanted, size - position);
        const auto outcome = stream.receive (data + position, length, [] (const juce::uint8* message, int messageSize)
        {
            // Quarter frames and Active Sensing are handed on on purpose, beside MSC.
            if (TimecodeMessages::isQuarterFrame (message, messageSize) || (messageSize == 1 && message[0] == 0xfe))
                return;

            if (messageSize < 2 || (size_t) messageSize > RtpMidiStream::maxSysExSize
                 || message[0] != 0xf0 || message[messageSize - 1] != 0xf7 || ! isHandedOn (message, messageSize))
                __builtin_trap();

            for (int i = 1; i < messageSize - 1; ++i)
                if (message[i] >= 0x80)
                    __builtin_trap();
        });

        if (outcome.numLost < 0 || outcome.numLost > 65535 || outcome.numBroken < 0 || (outcome.old && outcome.numLost != 0))
            __builtin_trap();

        position += length;
    }

    return 0;
}
