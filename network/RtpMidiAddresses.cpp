/*
 * Reads IPv4 addresses, address ranges and host:port pairs from text, giving nothing unless the
 * whole text fits the form. Ranges and the addresses tested against them go through the same
 * parseIPv4(), so both follow one set of rules. A peer's host stays text and is not required to be
 * a numeric address.
 */
#include "RtpMidiAddresses.h"

std::optional<std::uint32_t> parseIPv4 (const std::string& text)
{
    std::uint32_t address = 0;
    std::size_t position = 0;

    for (int part = 0; part < 4; ++part)
    {
        if (part > 0 && (position >= text.size() || text[position++] != '.'))
            return std::nullopt;

        const auto start = position;
        std::uint32_t value = 0;

        // Up to four digits are taken, so that a part that is too long is seen and refused below,
        // while value cannot overflow.
        while (position < text.size() && position - start < 4 && text[position] >= '0' && text[position] <= '9')
            value = value * 10 + (std::uint32_t) (text[position++] - '0');

        const auto digits = position - start;

        // No leading zeros: "010" is octal to some readers and decimal to others.
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0'))
            return std::nullopt;

        address = (address << 8) | value;
    }

    if (position != text.size())
        return std::nullopt;

    return address;
}

std::optional<RtpMidiAllowed> RtpMidiAllowed::parse (const std::string& text)
{
    const auto slash = text.find ('/');
    const auto address = parseIPv4 (text.substr (0, slash));
    auto prefix = 32;

    if (! address.has_value())
        return std::nullopt;

    if (slash != std::string::npos)
    {
        const auto digits = text.substr (slash + 1);

        if (digits.empty() || digits.size() > 2 || digits.find_first_not_of ("0123456789") != std::string::npos)
            return std::nullopt;

        prefix = std::stoi (digits);

        if (prefix > 32)
            return std::nullopt;
    }

    // A shift by 32 is undefined for a 32-bit value, so prefix 0 is handled apart; 24 gives
    // 0xFFFFFF00.
    const auto mask = prefix == 0 ? 0u : ~0u << (32 - prefix);
    return RtpMidiAllowed { *address & mask, mask };
}

bool RtpMidiAllowed::contains (const juce::String& text) const
{
    const auto value = parseIPv4 (text.toStdString());
    return value.has_value() && (*value & mask) == address;
}

std::optional<RtpMidiPeer> RtpMidiPeer::parse (const std::string& text)
{
    const auto colon = text.rfind (':');

    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;

    const auto digits = text.substr (colon + 1);

    // At most five digits also keeps std::stoi within the range of int.
    if (digits.size() > 5 || digits.find_first_not_of ("0123456789") != std::string::npos)
        return std::nullopt;

    const auto port = std::stoi (digits);
    const auto host = text.substr (0, colon);

    // The upper limit leaves port + 1 a valid port too. A colon left in the host, as in an IPv6
    // address, is refused.
    if (port < 1 || port > 65534 || host.find_first_of (" :/") != std::string::npos)
        return std::nullopt;

    return RtpMidiPeer { juce::String::fromUTF8 (host.c_str()), port };
}
