#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

/** A UDP socket that receives datagrams on one port, of every interface or of one
    IPv4 address. Another program (or another copy of this one) already bound to the
    port makes opening fail, rather than leave one of the two deaf. */
class UdpReceiver
{
public:
    /** The largest payload of an IPv4 datagram. */
    static constexpr int maxDatagramSize = 65507;

    /** Binds to port on address ("" for every interface); port 0 lets the system choose
        one. Returns nullptr, with the reason, where it can't. */
    static std::unique_ptr<UdpReceiver> open (int port, const juce::String& address, std::string& reason);

    /** Waits up to timeoutMs for a datagram and reads it into buffer, which must hold
        maxDatagramSize bytes. Returns its size (0 for an empty one) and sets sender
        to the address it came from, or returns -1 when none came. */
    int receive (juce::uint8* buffer, juce::String& sender, int timeoutMs);

    /** The port it receives on; where it was opened on port 0, the one the system chose. */
    int getPort() const     { return socket.getBoundPort(); }

    /** "UDP port 6004", or "UDP port 6004 on 192.168.1.20". */
    static juce::String describe (int port, const juce::String& address);
    juce::String getDescription() const     { return describe (getPort(), address); }

private:
    explicit UdpReceiver (const juce::String& address);

    juce::DatagramSocket socket { false };
    const juce::String address;
};
