#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** An OSC 1.0 message whose arguments are all strings, as bytes for one datagram: the
    address, the type tags (",s" for one string) and each string, each ended by a zero
    byte and padded with zeros to a multiple of four bytes. Strings are sent as their
    UTF-8 bytes. */
std::vector<std::uint8_t> encodeOscMessage (const std::string& address, const std::vector<std::string>& arguments);
