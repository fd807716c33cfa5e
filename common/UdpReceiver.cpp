#include "UdpReceiver.h"

#include <cerrno>
#include <cstring>

#if JUCE_WINDOWS
 #include <winsock2.h>
 using SocketHandle = SOCKET;
#else
 #include <sys/socket.h>
 using SocketHandle = int;
#endif

namespace
{
    // A console fires cues in bursts; the kernel keeps them while the reader is busy.
    constexpr int receiveBufferSize = 4 << 20;

    std::string getLastSocketError()
    {
       #if JUCE_WINDOWS
        switch (const auto code = WSAGetLastError())
        {
            case WSAEADDRINUSE:     return "Address already in use";
            case WSAEADDRNOTAVAIL:  return "Cannot assign requested address";
            case WSAEACCES:         return "Permission denied";
            default:                return "socket error " + std::to_string (code);
        }
       #else
        return std::strerror (errno);
       #endif
    }

    void enlargeReceiveBuffer (int handle)
    {
        const int size = receiveBufferSize;
        // The system may grant less; what it grants is enough for the bursts seen so far.
        setsockopt ((SocketHandle) handle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*> (&size), sizeof (size));
    }
}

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
    enlargeReceiveBuffer (socket.getRawSocketHandle());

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
