#pragma once

#include <boost/asio.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

/** A plain TCP client of the crew view on the loopback, that reads with a deadline. */
class WebClient
{
public:
    /** receiveBuffer, where not 0, is set before connecting, so that the server sees a
        small window: a viewer that stops reading then stalls the server's writes soon. */
    explicit WebClient (int port, int receiveBuffer = 0)
    {
        using boost::asio::ip::tcp;
        socket.open (tcp::v4());

        if (receiveBuffer != 0)
            socket.set_option (boost::asio::socket_base::receive_buffer_size (receiveBuffer));

        socket.connect ({ boost::asio::ip::make_address ("127.0.0.1"), (unsigned short) port });
        socket.non_blocking (true);
    }

    void send (const std::string& bytes)
    {
        socket.non_blocking (false);
        boost::system::error_code ec;
        boost::asio::write (socket, boost::asio::buffer (bytes), ec);
        socket.non_blocking (true);
    }

    /** Reads until done says so of everything read so far, the peer closes, or the time is up. */
    const std::string& readUntil (const std::function<bool (const std::string&)>& done,
                                  std::chrono::milliseconds timeout = std::chrono::seconds (10))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (! closed && ! done (received) && std::chrono::steady_clock::now() < deadline)
            readAvailable();

        return received;
    }

    const std::string& readUntilClosed (std::chrono::milliseconds timeout = std::chrono::seconds (10))
    {
        return readUntil ([] (const std::string&) { return false; }, timeout);
    }

    const std::string& readUntilContains (const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds (10))
    {
        return readUntil ([&text] (const std::string& soFar) { return soFar.find (text) != std::string::npos; }, timeout);
    }

    /** What has arrived and not yet been taken. */
    std::string received;

    bool closed = false;

private:
    void readAvailable()
    {
        char buffer[65536];
        boost::system::error_code ec;
        const auto numRead = socket.read_some (boost::asio::buffer (buffer), ec);

        if (ec == boost::asio::error::would_block)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        else if (ec)
            closed = true;
        else
            received.append (buffer, numRead);
    }

    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket { context };
};

/** One request on a connection of its own, and the whole answer until the server closes. */
inline std::string fetch (int port, const std::string& request)
{
    WebClient client (port);
    client.send (request);
    return client.readUntilClosed();
}

inline std::string get (int port, const std::string& target, const std::string& method = "GET")
{
    return fetch (port, method + " " + target + " HTTP/1.1\r\nHost: stage\r\nConnection: close\r\n\r\n");
}
