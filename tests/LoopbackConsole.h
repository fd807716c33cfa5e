#pragma once

#include "UdpReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

/** MSC over Ethernet carrying a Go of cueNumber, with a right length field. */
inline std::vector<juce::uint8> mscDatagram (const std::string& cueNumber)
{
    std::vector<juce::uint8> bytes { 'G', 'M', 'A', 0, 'M', 'S', 'C', 0, 0, 0, 0, 0,
                                     0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };
    for (auto c : cueNumber + "\xf7")
        bytes.push_back ((juce::uint8) c);

    bytes[8] = (juce::uint8) bytes.size();
    return bytes;
}

/** A console on this machine, sending MSC over Ethernet to the receiver. */
struct Console
{
    explicit Console (const UdpReceiver& receiver) : port (receiver.getPort()) {}

    void send (const std::vector<juce::uint8>& bytes)
    {
        ASSERT_EQ (socket.write ("127.0.0.1", port, bytes.data(), (int) bytes.size()), (int) bytes.size());
    }

    const int port;
    juce::DatagramSocket socket;
};

/** A receiver on a port of the system's choosing, on the loopback only. */
inline std::unique_ptr<UdpReceiver> openLoopbackReceiver()
{
    std::string reason;
    auto receiver = UdpReceiver::open (0, "127.0.0.1", reason);
    EXPECT_NE (receiver, nullptr) << reason;
    return receiver;
}
