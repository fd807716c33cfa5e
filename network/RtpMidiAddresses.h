#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

/** An IPv4 address written out in four decimal parts ("10.0.0.5"), as a number; nothing
    where the text is anything else. */
std::optional<std::uint32_t> parseIPv4 (const std::string& text);

/** An IPv4 address range that may join: ADDRESS or ADDRESS/PREFIX. */
struct RtpMidiAllowed
{
    std::uint32_t address = 0, mask = 0;

    /** Reads "192.168.1.0/24" or "10.0.0.5"; nothing where it is neither. */
    static std::optional<RtpMidiAllowed> parse (const std::string& text);
    bool contains (const juce::String& address) const;
};

/** A session to invite: HOST:PORT, its control port. */
struct RtpMidiPeer
{
    juce::String host;
    int port = 0;

    /** Reads "HOST:PORT" (port 1 to 65534); nothing where it is malformed. */
    static std::optional<RtpMidiPeer> parse (const std::string& text);
};
