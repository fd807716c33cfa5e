#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Text that another machine sent: the bytes up to the first zero byte or the end,
    whichever comes first, and at most maxBytes of them, cut at the last whole character
    that fits. It is read as UTF-8: each invalid sequence, and each control character
    (which could start a line of its own in what this program prints), becomes U+FFFD. */
juce::String readNetworkText (const juce::uint8* data, std::size_t size, std::size_t maxBytes);
