#pragma once

#include "OutputTarget.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/message.hpp>

/** Companion's HTTP remote control: each value as POST /api/custom-variable/NAME/value
    with the value as a text/plain body (an empty one as ?value=, as Companion refuses an
    empty body), over one connection that is kept open, each request with a deadline.
    A 404 is a variable that Companion does not have yet. */
class CompanionHttpTarget : public OutputTarget
{
public:
    static constexpr int defaultPort = 8000;
    static constexpr auto deadline = std::chrono::seconds (2);

    CompanionHttpTarget (OutputAddress address, Say say);
    ~CompanionHttpTarget() override;

    /** The request that sets a variable (without the Host field). */
    static boost::beast::http::request<boost::beast::http::string_body> makeRequest (const std::string& name, const std::string& value);

private:
    void startSending (const LatestValues::Taken& value, const boost::asio::ip::address& address) override;
    void startProbe (const boost::asio::ip::address& address) override;
    void closeConnection() override;

    void connect (const boost::asio::ip::address& to, std::function<void()> then);
    void sendRequest (bool mayRetry);

    std::optional<boost::beast::tcp_stream> stream;
    std::chrono::steady_clock::time_point lastUsed;
    boost::asio::ip::address connectedTo;
    boost::beast::http::request<boost::beast::http::string_body> request;
    boost::beast::http::response<boost::beast::http::string_body> response;
    boost::beast::flat_buffer buffer;
    std::vector<unsigned> saidStatuses;
};
