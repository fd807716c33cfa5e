#pragma once

// Boost.Asio before anything that may bring in <windows.h>, which it has to follow.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>


namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

/** The crew view's limits on what it is sent and keeps for a viewer. */
namespace WebLimits
{
    /** The request line and headers of one request. */
    constexpr std::size_t maxHeaderBytes = 8192;

    /** Viewers of the feed at once; the next is turned away with 503. */
    constexpr std::size_t maxViewers = 256;

    /** Bytes waiting for a viewer that reads slowly; once more wait, it is disconnected
        and catches up from the history when it comes back. What waits is shared by all
        viewers, not copied, so the bound can be generous: a burst of thousands of
        messages reaches a viewer that reads, however fast it comes. */
    constexpr std::size_t maxBacklogBytes = 4 * 1024 * 1024;
}

/** The headers that every answer of the crew view carries: its page runs nothing from
    elsewhere and nothing inline, and no type is guessed from a body. */
template <class Message>
void setSafetyHeaders (Message& message)
{
    message.set ("Content-Security-Policy", "default-src 'self'");
    message.set ("X-Content-Type-Options", "nosniff");
}
