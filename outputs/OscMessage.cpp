#include "OscMessage.h"

namespace
{
    // An OSC string: its bytes, at least one zero, and zeros up to a multiple of four.
    void appendString (std::vector<std::uint8_t>& bytes, const std::string& text)
    {
        bytes.insert (bytes.end(), text.begin(), text.end());
        bytes.push_back (0);

        while (bytes.size() % 4 != 0)
            bytes.push_back (0);
    }
}

std::vector<std::uint8_t> encodeOscMessage (const std::string& address, const std::vector<std::string>& arguments)
{
    std::vector<std::uint8_t> bytes;
    appendString (bytes, address);
    appendString (bytes, "," + std::string (arguments.size(), 's'));

    for (const auto& argument : arguments)
        appendString (bytes, argument);

    return bytes;
}
