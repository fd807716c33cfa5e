#include "UdpReceiver.h"

#include "SocketErrors.h"

#if ! JUCE_WINDOWS
 #include <arpa/inet.h>
 #include <cerrno>
 #include <netinet/in.h>
 #include <poll.h>
 #include <sys/socket.h>
#endif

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
   #if JUCE_WINDOWS
    if (socket.waitUntilReady (true, timeoutMs) != 1)
        return -1;

    // Once the socket is ready, a read of nothing is an empty datagram, which counts too.
    int senderPort = 0;
    return socket.read (buffer, maxDatagramSize, false, sender, senderPort);
   #else
    // Under a flood every system call counts: a datagram already waiting is read with one,
    // and the wait comes only when none is.
    const auto handle = socket.getRawSocketHandle();
    sockaddr_storage from {};

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        auto fromSize = (socklen_t) sizeof (from);
        const auto size = ::recvfrom (handle, buffer, (size_t) maxDatagramSize, MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*> (&from), &fromSize);

        if (size >= 0)
        {
            char text[INET6_ADDRSTRLEN] = {};
            const void* fromAddress = from.ss_family == AF_INET6 ? (const void*) &reinterpret_cast<const sockaddr_in6&> (from).sin6_addr
                                                             : (const void*) &reinterpret_cast<const sockaddr_in&> (from).sin_addr;
            sender = inet_ntop (from.ss_family, fromAddress, text, sizeof (text)) != nullptr ? juce::String (text) : juce::String();
            return (int) size;
        }

        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || attempt > 0)
            return -1;

        pollfd ready { handle, POLLIN, 0 };

        if (::poll (&ready, 1, timeoutMs) != 1)
            return -1;
    }

    return -1;
   #endif
}

juce::String UdpReceiver::describe (int port, const juce::String& address)
{
    return "UDP port " + juce::String (port) + (address.isEmpty() ? juce::String() : " on " + address);
}
