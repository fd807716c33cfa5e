#include "UdpReceiver.h"

#include "SocketErrors.h"

namespace
{
    // A console fires cues in bursts; the kernel keeps them while the reader is busy.
    // The system may grant less; what it grants is enough for the bursts seen so far.
    constexpr int receiveBufferSize = 4 << 20;
}

using SocketErrors::getLastSocketError;

UdpReceiver::UdpReceiver (const juce::String& addressToUse)
    : address (addressToUse)
{
}

std::unique_ptr<UdpReceiver> UdpReceiver::open (int port, const juce::String& address, std::string& reason)
{
    std::unique_ptr<UdpReceiver> receiver (new UdpReceiver (address));
    auto& socket = receiver->socket;

    if (socket.getRawSocketHandle() < 0)
    {
        reason = getLastSocketError();
        return nullptr;
    }

    // JUCE lets datagram sockets share a port by default, which would leave all but
    // one of the programs on it without traffic.
    socket.setEnablePortReuse (false);
    SocketErrors::setReceiveBufferSize (socket.getRawSocketHandle(), receiveBufferSize);

    if (! socket.bindToPort (port, address))
    {
        reason = getLastSocketError();
        return nullptr;
    }

    return receiver;
}

int UdpReceiver::receive (juce::uint8* buffer, juce::String& sender, int timeoutMs)
{
    if (socket.waitUntilReady (true, timeoutMs) != 1)
        return -1;

    // Once the socket is ready, a read of nothing is an empty datagram, which counts too.
    int senderPort = 0;
    return socket.read (buffer, maxDatagramSize, false, sender, senderPort);
}

juce::String UdpReceiver::describe (int port, const juce::String& address)
{
    return "UDP port " + juce::String (port) + (address.isEmpty() ? juce::String() : " on " + address);
}
