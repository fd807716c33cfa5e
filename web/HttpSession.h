#pragma once

#include "Feed.h"
#include "LogPages.h"
#include "WebNet.h"

#include <optional>

/** One connection to the crew view, answering its requests until it asks for the feed,
    closes, errs or idles.

    GET and HEAD only; the page's files, /messages, /events and the show log's days
    under /log/, 404 for anything else. The request line and headers are limited, and so
    is a body, which is never read; a request must be complete within the timeout, and
    one that cannot be read gets a 4xx answer and the connection closes.

    What /log/ needs of the show log's folder is read by its workers, each read within
    the folder timeout, or the viewer is told 503 that the folder is not answering; this
    thread only hands the work over and sends what comes back. A day is sent in pieces
    as they are read, the next read while one is written: each piece must go within the
    write timeout, however long the whole takes, and a piece that the folder does not
    give in time ends the download.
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
    void answerLog (const LogPages::Request& request, unsigned httpVersion, bool keepAlive, bool isHead);
    void sendList (std::optional<std::vector<ShowLogFolder::Day>> days, unsigned httpVersion, bool keepAlive, bool isHead);

    struct Download;
    void startDownload (std::shared_ptr<Download> download, std::optional<ShowLogFolder::Piece> first, bool isHead);
    void fetch (std::shared_ptr<Download> download);
    void sendPieces (std::shared_ptr<Download> download);
    void closeGracefully();
    void discardUntilClosed();

    beast::tcp_stream stream;
    beast::flat_buffer buffer { 2 * WebLimits::maxHeaderBytes };
    std::optional<http::request_parser<http::string_body>> parser;
    std::shared_ptr<Feed> feed;
};
