/*
 * Sends one value at a time as an HTTP POST and keeps the connection open for the next.
 * startSending() builds the request and either reuses the connection or goes through connect()
 * first; sendRequest() then writes it, reads the answer and ends in finished() with what became of
 * it. Completion handlers chain these steps and share the member stream, request, response and
 * buffer, so one exchange has to end before another begins.
 */
#include "CompanionHttpTarget.h"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace
{
    // A server closes a connection that has been idle a while (Node's, under Companion,
    // after 5 s): one idle for longer than this is not trusted with a request.
    constexpr auto idleLimit = std::chrono::seconds (4);

    // Companion's answers are a word or two; anything longer is not Companion.
    constexpr std::uint64_t maxAnswerBytes = 64 * 1024;
}

CompanionHttpTarget::CompanionHttpTarget (OutputAddress addressToUse, Say sayToUse)
    : OutputTarget ("Companion " + addressToUse.toString(), addressToUse, std::move (sayToUse))
{
    start();
}

CompanionHttpTarget::~CompanionHttpTarget()
{
    // Stopped here and not left to the base class: once its destructor runs, the stream, the
    // buffers and this class's overrides are gone.
    stop();
}

http::request<http::string_body> CompanionHttpTarget::makeRequest (const std::string& name, const std::string& value)
{
    // For a variable x, an empty value gives the target /api/custom-variable/x/value?value=; the
    // 11 stands for HTTP/1.1.
    http::request<http::string_body> made { http::verb::post, "/api/custom-variable/" + name + "/value" + (value.empty() ? "?value=" : ""), 11 };
    made.set (http::field::content_type, "text/plain; charset=utf-8");
    made.set (http::field::user_agent, "Cindravox");
    made.keep_alive (true);
    made.body() = value;
    // Sets Content-Length from the body, so the body has to be filled in before.
    made.prepare_payload();
    return made;
}

void CompanionHttpTarget::closeConnection()
{
    if (stream.has_value())
    {
        beast::error_code ignored;
        stream->socket().shutdown (tcp::socket::shutdown_both, ignored);
        stream->close();
        stream.reset();
    }
}

void CompanionHttpTarget::connect (const net::ip::address& to, std::function<void()> then)
{
    closeConnection();
    stream.emplace (ioContext);
    // Covers connecting alone: sendRequest() sets the deadline anew, so a value on a new
    // connection can take up to 4 s.
    stream->expires_after (deadline);
    stream->async_connect (tcp::endpoint (to, (unsigned short) address.port), [this, to, then = std::move (then)] (beast::error_code ec)
    {
        if (ec)
            return finished (Outcome::failed, ec == beast::error::timeout ? "no answer within 2 s" : ec.message());

        beast::error_code ignored;
        stream->socket().set_option (tcp::no_delay (true), ignored);
        connectedTo = to;
        lastUsed = std::chrono::steady_clock::now();
        then();
    });
}

void CompanionHttpTarget::startProbe (const net::ip::address& to)
{
    connect (to, [this] { finished (Outcome::sent); });
}

void CompanionHttpTarget::startSending (const LatestValues::Taken& value, const net::ip::address& to)
{
    request = makeRequest (value.name, value.value);
    request.set (http::field::host, address.toString());

    // After 3 s idle the connection is used again, after 5 s it is replaced; so it is when the
    // address has changed.
    const auto fresh = ! stream.has_value() || connectedTo != to || std::chrono::steady_clock::now() - lastUsed > idleLimit;

    if (fresh)
        return connect (to, [this] { sendRequest (false); });

    sendRequest (true);
}

void CompanionHttpTarget::sendRequest (bool mayRetry)
{
    // One deadline for the request and its answer.
    stream->expires_after (deadline);
    http::async_write (*stream, request, [this, mayRetry] (beast::error_code ec, std::size_t)
    {
        // Only a reused connection gets a second try, and that one runs with mayRetry false, so it
        // can't loop. A timeout is final at once.
        const auto fail = [this, mayRetry] (beast::error_code error)
        {
            // A kept connection that the server has closed meanwhile: once more on a new one.
            if (mayRetry && error != beast::error::timeout)
                return connect (connectedTo, [this] { sendRequest (false); });

            finished (Outcome::failed, error == beast::error::timeout ? "no answer within 2 s" : error.message());
        };

        if (ec)
            return fail (ec);

        response = {};
        buffer.clear();
        // A parser serves one message and must outlive the read, so the handler shares its
        // ownership.
        auto parser = std::make_shared<http::response_parser<http::string_body>>();
        parser->body_limit (maxAnswerBytes);
        http::async_read (*stream, buffer, *parser, [this, parser, fail] (beast::error_code error, std::size_t)
        {
            if (error)
                return fail (error);

            response = parser->release();
            lastUsed = std::chrono::steady_clock::now();

            if (! response.keep_alive())
                closeConnection();

            const auto status = response.result_int();

            if (status == 404)
                return finished (Outcome::missing);

            // Any other status still counts as sent, and each is told once: a first 500 gives a
            // line, a second none.
            if (status / 100 != 2 && std::find (saidStatuses.begin(), saidStatuses.end(), status) == saidStatuses.end())
            {
                saidStatuses.push_back (status);
                tell ("answered " + std::to_string (status) + " " + std::string (response.reason()) + " to POST " + std::string (request.target()));
            }

            finished (Outcome::sent);
        });
    });
}
