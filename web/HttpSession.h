#pragma once

#include "Feed.h"
#include "WebNet.h"

#include <optional>

/** One connection to the crew view, answering its requests until it asks for the feed,
    closes, errs or idles.

    GET and HEAD only; the page's files, /messages, /events and the show log's days
    under /log/, 404 for anything else. The request line and headers are limited, and so
    is a body, which is never read; a request must be complete within the timeout, and
    one that cannot be read gets a 4xx answer and the connection closes. A day of the
    show log is sent from its file in pieces, each of which must go within the write
    timeout, however long the whole takes.
*/
class HttpSession final : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession (tcp::socket socket, std::shared_ptr<Feed> feed);

    void start()    { readRequest(); }

private:
    void readRequest();
    void onRead (beast::error_code ec);
    void answer (const http::request<http::string_body>& request);
    void answerReport (std::string_view path, std::string_view query, unsigned httpVersion, bool keepAlive, bool isHead);
    void sendText (http::status status, unsigned httpVersion, std::string_view text, bool keepAlive = false);
    void send (http::response<http::string_body> response, bool isHead);
    void sendFile (const juce::File& file, http::response<http::empty_body> header, bool isHead);

    using FileResponse = http::response<http::file_body>;
    void writeSome (std::shared_ptr<FileResponse> message, std::shared_ptr<http::response_serializer<http::file_body>> serializer);
    void closeGracefully();
    void discardUntilClosed();

    beast::tcp_stream stream;
    beast::flat_buffer buffer { 2 * WebLimits::maxHeaderBytes };
    std::optional<http::request_parser<http::string_body>> parser;
    std::shared_ptr<Feed> feed;
};
