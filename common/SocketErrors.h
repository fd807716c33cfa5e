#pragma once

#include <string>

/** What the monitor's UDP sockets share beside JUCE's DatagramSocket. */
namespace SocketErrors
{
    /** The last socket error in words, the same on every system for the errors that a
        user meets (a port in use, an address not of this machine). */
    std::string getLastSocketError();

    /** Asks for a receive buffer of this many bytes; the system may grant less. */
    void setReceiveBufferSize (int socketHandle, int size);
}
