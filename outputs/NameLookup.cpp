/*
 * Looks a host name up on a detached thread, so that the constructor returns at once and
 * getAnswer() can be polled. Thread and object share ownership of the state, so the object may go
 * while the lookup still runs. A failed lookup stores an empty string.
 */
#include "NameLookup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <thread>

NameLookup::NameLookup (const std::string& host) : shared (std::make_shared<Shared>())
{
    std::thread ([host, shared = shared]
    {
        // A resolver that runs on this thread alone: the system's lookup, taking as long
        // as the system takes.
        boost::asio::io_context context;
        boost::asio::ip::tcp::resolver resolver (context);
        boost::system::error_code ec;
        const auto found = resolver.resolve (host, "", ec);
        std::string address;

        if (! ec)
            for (const auto& entry : found)
            {
                address = entry.endpoint().address().to_string();

                if (entry.endpoint().address().is_v4())
                    break;
            }

        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->answer = address;
    }).detach();
}

std::optional<std::string> NameLookup::getAnswer() const
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    return shared->answer;
}
