// libFuzzer target: the network MIDI session fed a sequence of datagrams from a few
// addresses on both ports, lookups' answers and a moving clock. The input is a script of
// records: a byte that says what happens, then its bytes. After each tick the session
// must not want another at once (the network thread would spin), and everything it
// sends must go to a port that exists.
#include "RtpMidiSessionCore.h"

namespace
{
    const char* const addresses[] = { "10.0.0.1", "10.0.0.2", "10.0.0.3", "192.168.1.9" };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    RtpMidiSessionCore::Settings settings;
    settings.name = "Fuzz";
    settings.connect = { *RtpMidiPeer::parse ("desk.example:5004"), *RtpMidiPeer::parse ("10.0.0.2:5004") };
    RtpMidiSessionCore core (settings);
    RtpMidiSessionCore::Output out;
    RtpMidiSessionCore::Time now { 0 };
    size_t position = 0;

    const auto check = [&]
    {
        for (const auto& datagram : out.sends)
            if (datagram.port < 1 || datagram.port > 65535 || datagram.address.isEmpty())
                __builtin_trap();

        out = {};
    };

    while (position + 2 <= size)
    {
        const auto op = data[position++];
        const auto wanted = (size_t) data[position++];
        const auto length = std::min (wanted, size - position);
        const auto* bytes = data + position;
        position += length;

        const auto address = addresses[(op >> 2) % 4];
        const auto port = 5004 + ((op >> 4) % 4);

        switch (op % 4)
        {
            case 0:
                core.receive (RtpMidiSessionCore::Port::control, address, port, bytes, length, now, out);
                break;

            case 1:
                core.receive (RtpMidiSessionCore::Port::data, address, port + 1, bytes, length, now, out);
                break;

            case 2:
            {
                // The clock moves by up to 25.5 s, ticking wherever the session asks.
                const auto until = now + std::chrono::milliseconds (100 * (length > 0 ? bytes[0] : 1));

                while (core.getNextTick() <= until)
                {
                    now = std::max (now, core.getNextTick());
                    core.tick (now, out);

                    if (core.getNextTick() <= now)
                        __builtin_trap();
                }

                now = until;
                break;
            }

            default:
                core.resolved (0, length > 0 && bytes[0] % 2 == 0 ? juce::String (address) : juce::String(), now, out);
                break;
        }

        check();
    }

    core.close (out);
    check();
    return 0;
}
