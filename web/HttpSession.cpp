/*
 * Serves one browser connection: it reads a request, picks an answer by path and, where the
 * connection is kept alive, reads the next. Most answers are made at once from the shared feed,
 * while a request for the live feed gives its socket to an EventStream and ends the session's
 * part. Work on the log's folder runs on other threads, and its results are posted back to the
 * connection's executor, where the stream and a download's progress are used. A day's log goes out
 * in pieces, with reading and writing taking turns to wake each other. Each pending handler holds
 * the session by shared pointer, so it lives as long as something is still to come.
 */
#include "HttpSession.h"
#include "ShowLogCsv.h"
#include "EventStream.h"
#include "LogPages.h"
#include "PageFiles.h"
#include "ShowLogWorkers.h"

#include <charconv>
#include <deque>

namespace
{
    // A download holds two pieces at most (one written while the next is read), and at
    // most maxDownloads go at once: some 4 MB for them all.
    constexpr std::size_t pieceBytes = 128 * 1024;
    constexpr int maxDownloads = 16;

    // A point in time rather than a length, taken when the work is handed over: the time a request
    // waits for a free worker counts against it too.
    ShowLogReader::Clock::time_point folderDeadline (const Feed& feed)
    {
        return ShowLogReader::Clock::now() + feed.timeouts.folder;
    }

    // A Last-Event-ID that is no number of ours reads as none: the viewer gets everything kept.
    std::optional<EventHistory::Id> parseLastEventId (std::string_view text)
    {
        // The whole text must be one number: "42" gives 42, while "42x" stops before its end and a
        // number too large for the type sets the error, so both give none. An absent header
        // arrives as empty text and gives none as well.
        EventHistory::Id id = 0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), id);

        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;

        return id;
    }

    // Only a view: it is good for as long as the request it points into, so what outlives the
    // request has to copy it.
    std::string_view toStd (beast::string_view text)
    {
        return { text.data(), text.size() };
    }

    // Without a '?' the find gives npos and substr takes the whole target; "/messages?x=1" gives
    // "/messages".
    std::string_view pathOf (beast::string_view target)
    {
        return toStd (target).substr (0, toStd (target).find ('?'));
    }

    // A path's percent-encoded bytes as text (Fly%20Rail: Fly Rail); nothing where an
    // escape is not two hex digits.
    std::optional<juce::String> percentDecode (std::string_view text)
    {
        // Bytes are gathered first and read as UTF-8 only at the end, because one character may be
        // spread over several escapes: %C3%A9 is two bytes but one letter.
        std::string bytes;

        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] != '%')
            {
                bytes += text[i];
                continue;
            }

            // Both digits must be there: in "a%2" the escape starts at 1, and 1 + 2 reaches the
            // size of 3, so it is refused. In "a%20" it is 3 against 4, and passes.
            if (i + 2 >= text.size())
                return {};

            // The cast to unsigned char comes first, as a plain char may be negative for bytes
            // above 127 and would widen to a wrong character.
            const auto high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i + 1]);
            const auto low = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i + 2]);

            if (high < 0 || low < 0)
                return {};

            // For %2F the digits are 2 and 15, giving 2 * 16 + 15 = 47, a slash. The loop's own
            // step passes the '%', and the 2 added next passes the digits.
            bytes += (char) (high * 16 + low);
            i += 2;
        }

        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }

    // The sizes are compared first, since the subtraction is unsigned and would wrap round for a
    // text shorter than its ending.
    bool endsWith (std::string_view text, std::string_view end)
    {
        return text.size() >= end.size() && text.substr (text.size() - end.size()) == end;
    }

    // Changes the page given to it, so it must be handed a copy of the stored page. Only the first
    // marker is replaced, and a page without one stays as it is.
    void insertLogLinks (std::string& html)
    {
        static constexpr std::string_view marker = "<!-- log links -->";
        const auto at = html.find (marker);

        if (at != std::string::npos)
            html.replace (at, marker.size(), LogPages::makeLinks (juce::Time::getCurrentTime()));
    }
}

HttpSession::HttpSession (tcp::socket socket, std::shared_ptr<Feed> feedToUse)
    : stream (std::move (socket)), feed (std::move (feedToUse))
{
}

// Starts one turn of the connection; send() and the downloads come back here after an answer that
// keeps it alive.
void HttpSession::readRequest()
{
    // A parser reads one message only, so each request gets a new one. The buffer is not replaced,
    // as it may already hold the start of the next request.
    parser.emplace();
    parser->header_limit (WebLimits::maxHeaderBytes);
    parser->body_limit (WebLimits::maxHeaderBytes);

    stream.expires_after (feed->timeouts.request);
    http::async_read (stream, buffer, *parser, [self = shared_from_this()] (beast::error_code ec, std::size_t)
    {
        self->onRead (ec);
    });
}

void HttpSession::onRead (beast::error_code ec)
{
    // The limits are tested before the general case below: their errors are of the same category,
    // and would otherwise be answered as a bad request. The version is given as 11 (HTTP/1.1)
    // because a request that failed to parse may have none to repeat.
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return sendText (http::status::request_header_fields_too_large, 11, "Request header fields too large\n");

    if (ec == http::error::body_limit)
        return sendText (http::status::payload_too_large, 11, "Request too large\n");

    // A request that is not HTTP, or not one that this server can read.
    if (ec.category() == http::make_error_code (http::error::bad_method).category()
        && ec != http::error::end_of_stream && ec != http::error::partial_message)
        return sendText (http::status::bad_request, 11, "Bad request\n");

    // The peer closed, went silent or failed: there is no one to answer.
    if (ec)
        return closeGracefully();

    answer (parser->get());
}

// Tries the paths in order, and the first that fits answers. A path whose part is absent, such as
// a report where there is no report maker, falls through to the later tests and at last to "Not
// found".
void HttpSession::answer (const http::request<http::string_body>& request)
{
    const auto version = request.version();
    const auto isHead = request.method() == http::verb::head;

    if (request.method() != http::verb::get && ! isHead)
    {
        http::response<http::string_body> response { http::status::method_not_allowed, version };
        response.set (http::field::allow, "GET, HEAD");
        response.set (http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "Only GET and HEAD are served here\n";
        response.keep_alive (false);
        return send (std::move (response), false);
    }

    const auto path = pathOf (request.target());

    if (path == "/events")
    {
        if (isHead)
        {
            // The header is held by the handler, because the write only refers to it and goes on
            // after this function has returned.
            auto header = std::make_shared<http::response<http::empty_body>> (EventStream::makeHeader (version));
            stream.expires_after (feed->timeouts.request);
            http::async_write (stream, *header, [self = shared_from_this(), header] (beast::error_code, std::size_t)
            {
                self->closeGracefully();
            });
            return;
        }

        if (feed->getNumViewers() >= WebLimits::maxViewers)
            return sendText (http::status::service_unavailable, version, "Too many viewers; try again later\n");

        // A live feed has no end to wait for, so the request's deadline is lifted before the
        // socket changes hands. After that this session starts nothing more on it: the viewer owns
        // the socket.
        stream.expires_never();
        const auto viewer = std::make_shared<EventStream> (stream.release_socket(), feed);
        // The header's text is turned into a number here, while the request that holds it still
        // exists.
        viewer->start (version, parseLastEventId (toStd (request["Last-Event-ID"])));
        return;
    }

    http::response<http::string_body> response { http::status::ok, version };
    // The client's wish is taken over into the answer, and send() reads it back from there to
    // decide between another request and closing.
    response.keep_alive (request.keep_alive());

    if (path == "/messages")
    {
        response.set (http::field::content_type, "application/json");
        response.set (http::field::cache_control, "no-store");
        response.body() = feed->getHistory().toJsonArray();
        return send (std::move (response), isHead);
    }

    if (path == "/alerts.json")
    {
        response.set (http::field::content_type, "application/json");
        response.set (http::field::cache_control, "no-store");
        response.body() = feed->formatAlerts();
        return send (std::move (response), isHead);
    }

    if (path == "/state.json")
    {
        response.set (http::field::content_type, "application/json");
        response.set (http::field::cache_control, "no-store");
        response.body() = feed->formatBoard();
        return send (std::move (response), isHead);
    }

    if (ReportPages::isReportPath (path) && feed->reports != nullptr)
    {
        const auto target = toStd (request.target());
        // The query is what follows the first '?', without it; a target with no '?' gives an empty
        // one.
        const auto query = target.find ('?') == std::string_view::npos ? std::string_view() : target.substr (target.find ('?') + 1);
        return answerReport (path, query, version, request.keep_alive(), isHead);
    }

    // One department, by key or crew name: /state/lighting.1.2.json, /state/LX.txt
    if (path.rfind ("/state/", 0) == 0 && (endsWith (path, ".json") || endsWith (path, ".txt")))
    {
        const auto isJson = endsWith (path, ".json");
        // Cuts the 7 characters of "/state/" and the ending: "/state/lighting.1.2.json" has 24, so
        // 24 - 7 - 5 = 12 are left, "lighting.1.2". The prefix ends in a slash and the ending
        // starts with a dot, so they can't overlap and the length can't go below 0. "/state/.json"
        // leaves an empty name, which is answered as not found.
        const auto name = percentDecode (path.substr (7, path.size() - 7 - (isJson ? 5 : 4)));
        const auto& show = *feed->show;
        std::optional<std::string> body;

        if (name.has_value() && name->isNotEmpty())
        {
            if (isJson)
                body = show.findJson (*name);
            else if (const auto cue = show.findCue (*name))
                body = cue->toStdString();

            if (body.has_value())
            {
                response.set (http::field::content_type, isJson ? "application/json" : "text/plain; charset=utf-8");
                response.set (http::field::cache_control, "no-store");
                response.body() = std::move (*body);
                return send (std::move (response), isHead);
            }
        }

        return sendText (http::status::not_found, version, "No such department seen\n", request.keep_alive());
    }

    if (const auto* file = findPageFile (path))
    {
        response.set (http::field::content_type, beast::string_view (file->contentType.data(), file->contentType.size()));
        // Unlike no-store above, no-cache lets the browser keep the page, but it has to ask here
        // before using it again.
        response.set (http::field::cache_control, "no-cache");
        // A copy, so that the links put in below change this answer alone and not the stored page.
        response.body() = file->content;

        // Where there is a log, the page links to it; the link names today's file.
        if (path == "/" && feed->logWorkers != nullptr)
            insertLogLinks (response.body());

        return send (std::move (response), isHead);
    }

    if (feed->logWorkers != nullptr)
        if (const auto logRequest = LogPages::parse (path))
            return answerLog (*logRequest, version, request.keep_alive(), isHead);

    sendText (http::status::not_found, version, "Not found\n", request.keep_alive());
}

// The answer and the deadline race, and the first to run on this session's thread sets the shared
// flag; the other then finds it set and does nothing, so that one request never gets two answers.
// Path and query are copied into strings for the report's thread, as they point into the request.
void HttpSession::answerReport (std::string_view path, std::string_view query, unsigned httpVersion, bool keepAlive, bool isHead)
{
    static constexpr std::string_view notAnswering = "The show log's folder is not answering\n";

    // The report reads the log's folder on its own thread; this one goes on serving,
    // and answers 503 where the folder takes longer than its deadline.
    auto timer = std::make_shared<net::steady_timer> (stream.get_executor());
    auto answered = std::make_shared<bool> (false);    // used on this thread only

    // The report's thread holds nothing of this thread's but weakly: where a folder that
    // stopped answering keeps it beyond the crew view's end, what it lets go at last
    // belongs to no context that has gone.
    const auto asked = feed->reports->make (std::string (path), std::string (query),
                                            [session = weak_from_this(), executor = stream.get_executor(),
                                             weakTimer = std::weak_ptr<net::steady_timer> (timer), answered,
                                             httpVersion, keepAlive, isHead] (ReportPages::Answer answer) mutable
    {
        // Called on the report's thread: only a hand-over to this session's thread.
        net::post (executor, [session = std::move (session), weakTimer = std::move (weakTimer), answered = std::move (answered),
                              answer = std::move (answer), httpVersion, keepAlive, isHead]
        {
            // The session may have ended meanwhile, and the timer is gone once its handler has run
            // and let go of it; in both cases the late answer is dropped.
            const auto self = session.lock();
            const auto deadline = weakTimer.lock();

            if (self == nullptr || deadline == nullptr || *answered)
                return;

            *answered = true;
            // Cancelling makes the waiting handler run with an error, which releases the session
            // and timer it holds. If the timer had already run out and its handler was queued,
            // cancelling comes too late, and the flag stops it instead.
            deadline->cancel();

            http::response<http::string_body> response { http::status::ok, httpVersion };
            response.keep_alive (keepAlive);
            response.set (http::field::content_type, answer.contentType);
            response.set (http::field::cache_control, "no-store");
            response.body() = std::move (answer.body);
            self->send (std::move (response), isHead);
        });
    });

    if (! asked)
        return sendText (http::status::service_unavailable, httpVersion, notAnswering);

    // No request is read meanwhile: the connection waits for its answer alone.
    stream.expires_never();
    timer->expires_after (feed->timeouts.report);
    // This handler holds the session and the timer strongly, which keeps both alive while the
    // report is being made, since the report's side holds them only weakly.
    timer->async_wait ([self = shared_from_this(), timer, answered, httpVersion] (beast::error_code ec)
    {
        if (ec || *answered)
            return;

        *answered = true;
        self->sendText (http::status::service_unavailable, httpVersion, notAnswering);
    });
}

void HttpSession::sendText (http::status status, unsigned httpVersion, std::string_view text, bool keepAlive)
{
    http::response<http::string_body> response { status, httpVersion };
    response.set (http::field::content_type, "text/plain; charset=utf-8");
    response.body() = text;
    response.keep_alive (keepAlive);
    send (std::move (response), false);
}

// The length is worked out by prepare_payload() from the full body, so the body may be cleared
// only after it. The message then moves into shared ownership, because the write refers to it
// until its handler has run.
void HttpSession::send (http::response<http::string_body> response, bool isHead)
{
    setSafetyHeaders (response);
    response.prepare_payload();

    // HEAD is told the length of what GET would send, and sent none of it.
    if (isHead)
        response.body().clear();

    auto message = std::make_shared<http::response<http::string_body>> (std::move (response));
    stream.expires_after (feed->timeouts.request);
    http::async_write (stream, *message, [self = shared_from_this(), message] (beast::error_code ec, std::size_t)
    {
        if (! ec && message->keep_alive())
            return self->readRequest();

        self->closeGracefully();
    });
}

// The progress of one day's file on its way to the browser, shared by the handlers that read and
// write it. The counts start at 0 and only grow, and the four flags are changed on the session's
// thread alone; the workers read nothing but the name.
struct HttpSession::Download
{
    Download (std::shared_ptr<Feed> feedToUse, std::string name, unsigned version, bool keep)
        : feed (std::move (feedToUse)), fileName (std::move (name)), httpVersion (version), keepAlive (keep)
    {
        // Counted for as long as the object lives, so every way out of a download, failures
        // included, gives its place back. The count is atomic because the last holder may be a
        // worker's task, ending on that thread. The object keeps the feed alive, so the count is
        // still there for the destructor.
        ++feed->numDownloads;
    }

    ~Download()     { --feed->numDownloads; }

    const std::shared_ptr<Feed> feed;
    const std::string fileName;
    const unsigned httpVersion;
    const bool keepAlive;

    // The length when the download started: what is added to the file since is not sent.
    juce::int64 size = 0, numFetched = 0, numSent = 0;
    // Pieces read and not yet being written, in file order. A piece leaves the queue when its
    // write starts.
    std::deque<std::shared_ptr<const std::string>> ready;
    // fetching: a read is with the workers and not back yet. writing: the header or a piece is
    // going out. failed: no more can be read, though what is ready is still sent. ended: nothing
    // more is to be written for this download, so late handlers do nothing.
    bool fetching = false, writing = false, failed = false, ended = false;
};

// Hands the folder's work to a worker and returns; the result is posted back, as the stream must
// not be touched from the worker's thread. Where the workers don't take the task, the client is
// told at once that they are busy.
void HttpSession::answerLog (const LogPages::Request& logRequest, unsigned httpVersion, bool keepAlive, bool isHead)
{
    auto self = shared_from_this();

    if (logRequest.isList())
    {
        const auto posted = feed->logWorkers->post ([self, deadline = folderDeadline (*feed), httpVersion, keepAlive, isHead] (ShowLogReader& reader)
        {
            std::string reason;
            auto days = reader.listDays (true, deadline, reason);
            net::post (self->stream.get_executor(), [self, days = std::move (days), httpVersion, keepAlive, isHead]() mutable
            {
                self->sendList (std::move (days), httpVersion, keepAlive, isHead);
            });
        });

        if (! posted)
            sendText (http::status::service_unavailable, httpVersion, LogPages::busy, keepAlive);

        return;
    }

    // Tested before the Download is made, since making it raises the count: with 15 under way one
    // more may start, with 16 it is refused.
    if (feed->numDownloads >= maxDownloads)
        return sendText (http::status::service_unavailable, httpVersion, LogPages::busy, keepAlive);

    auto download = std::make_shared<Download> (feed, logRequest.fileName, httpVersion, keepAlive);
    const auto posted = feed->logWorkers->post ([self, download, deadline = folderDeadline (*feed), isHead] (ShowLogReader& reader)
    {
        std::string reason;
        // The first read also tells whether the file exists and how long it is. HEAD needs no more
        // than that, so it asks for 0 bytes.
        auto first = reader.read (juce::String (download->fileName), 0, isHead ? 0 : pieceBytes, false, deadline, reason);
        net::post (self->stream.get_executor(), [self, download, first = std::move (first), isHead]() mutable
        {
            self->startDownload (download, std::move (first), isHead);
        });
    });

    if (! posted)
        sendText (http::status::service_unavailable, httpVersion, LogPages::busy, keepAlive);
}

// No value means that the folder did not answer, which is a 503; a list with no days in it is
// still an answer, sent as 200.
void HttpSession::sendList (std::optional<std::vector<ShowLogFolder::Day>> days, unsigned httpVersion, bool keepAlive, bool isHead)
{
    if (! days.has_value())
        return sendText (http::status::service_unavailable, httpVersion, LogPages::notAnswering, keepAlive);

    http::response<http::string_body> response { http::status::ok, httpVersion };
    response.keep_alive (keepAlive);
    response.set (http::field::content_type, LogPages::listType);
    response.set (http::field::cache_control, "no-store");
    response.body() = LogPages::makeList (*days);
    send (std::move (response), isHead);
}

// Settles the answer from the first read: no value is a 503, a missing file is a 404 unless it is
// today's, and a file that was found starts the download with the piece already read.
void HttpSession::startDownload (std::shared_ptr<Download> download, std::optional<ShowLogFolder::Piece> first, bool isHead)
{
    if (! first.has_value())
        return sendText (http::status::service_unavailable, download->httpVersion, LogPages::notAnswering, download->keepAlive);

    if (! first->found)
    {
        // Today's file is made with the day's first message; the link to it is offered
        // all day, and before that message it gives the header alone rather than no file.
        if (download->fileName != ShowLogFolder::getFileName (juce::Time::getCurrentTime()).toStdString())
            return sendText (http::status::not_found, download->httpVersion, "Not found\n", download->keepAlive);

        http::response<http::string_body> response { http::status::ok, download->httpVersion };
        response.keep_alive (download->keepAlive);
        response.set (http::field::content_type, LogPages::dayType);
        response.set (http::field::cache_control, "no-store");
        response.set (http::field::content_disposition, "attachment; filename=\"" + download->fileName + "\"");
        response.body() = ShowLogCsv::getHeader();
        return send (std::move (response), isHead);
    }

    // Fixed here for the whole download: it is promised in the header, it bounds what fetch() asks
    // for, and reaching it is how sendPieces() knows that it is done.
    download->size = first->fileSize;
    download->numFetched = (juce::int64) first->bytes.size();

    if (! first->bytes.empty())
        download->ready.push_back (std::make_shared<const std::string> (std::move (first->bytes)));

    // The length is the file's as it was read first, and is sent whole or not at all.
    auto header = std::make_shared<http::response<http::empty_body>> (http::status::ok, download->httpVersion);
    header->set (http::field::content_type, LogPages::dayType);
    header->set (http::field::cache_control, "no-store");
    header->set (http::field::content_disposition, "attachment; filename=\"" + download->fileName + "\"");
    header->content_length ((std::uint64_t) download->size);
    header->keep_alive (download->keepAlive);
    setSafetyHeaders (*header);

    // Pieces follow the header, and the next is read meanwhile.
    if (isHead || download->size == 0)
        download->ended = true;
    else
        fetch (download);

    // Set for the header too, so that a piece that comes back before the header is out waits in
    // the queue rather than being written into the middle of it.
    download->writing = true;
    stream.expires_after (feed->timeouts.request);
    http::async_write (stream, *header, [self = shared_from_this(), header, download] (beast::error_code ec, std::size_t)
    {
        // Cleared before sendPieces() is called, which would otherwise return at once and leave
        // the download standing.
        download->writing = false;

        if (ec)
        {
            download->ended = true;
            return self->closeGracefully();
        }

        // Still going means that a body follows. HEAD and an empty file were ended above, and for
        // them the header was the whole answer.
        if (! download->ended)
            return self->sendPieces (download);

        if (header->keep_alive())
            return self->readRequest();

        self->closeGracefully();
    });
}

// Asks for the next piece where there is room, and otherwise does nothing, so it may be called
// after any change. One read goes at a time, which keeps the pieces in order.
void HttpSession::fetch (std::shared_ptr<Download> download)
{
    // A piece being written counts beside those waiting: one waiting and one going out make 2, and
    // the next read has to wait until the write is done.
    if (download->ended || download->failed || download->fetching || download->numFetched >= download->size
        || download->ready.size() + (download->writing ? 1u : 0u) >= 2)
        return;

    download->fetching = true;
    const auto offset = download->numFetched;
    // The last piece is cut to what remains: a file of 300000 bytes is read as 131072, 131072 and
    // 37856. Bytes added to the file since the start are never asked for.
    const auto size = (std::size_t) std::min<juce::int64> ((juce::int64) pieceBytes, download->size - offset);
    const auto posted = feed->logWorkers->post ([self = shared_from_this(), download, offset, size, deadline = folderDeadline (*feed)] (ShowLogReader& reader)
    {
        std::string reason;
        auto piece = reader.read (juce::String (download->fileName), offset, size, false, deadline, reason);
        net::post (self->stream.get_executor(), [self, download, piece = std::move (piece)]() mutable
        {
            download->fetching = false;

            // A folder that does not answer in time, or a file cut shorter, ends it.
            if (! piece.has_value() || ! piece->found || piece->bytes.empty())
                download->failed = true;
            else
            {
                // Counts what came rather than what was asked for, so a shorter piece only makes
                // the next read start earlier.
                download->numFetched += (juce::int64) piece->bytes.size();
                download->ready.push_back (std::make_shared<const std::string> (std::move (piece->bytes)));
            }

            // Wakes the writer, which may have stopped for want of a piece. It is called after a
            // failure as well, since sendPieces() is what closes the connection once nothing is
            // left to send.
            self->sendPieces (download);
            self->fetch (download);
        });
    });

    if (! posted)
    {
        download->fetching = false;
        // Only noted here. Each caller has a write under way, starts one next or calls
        // sendPieces() next, and that is where the failure is acted on.
        download->failed = true;
    }
}

// Writes one piece at a time, and its handler calls it again until the full length has gone. With
// nothing ready it returns, and the read under way calls it when it comes back.
void HttpSession::sendPieces (std::shared_ptr<Download> download)
{
    if (download->ended || download->writing)
        return;

    if (download->ready.empty())
    {
        // What was sent is shorter than its length, which tells the browser it failed.
        if (download->failed && ! download->fetching)
        {
            download->ended = true;
            beast::error_code ignored;
            // Closed at once rather than through closeGracefully(): the promised length can't be
            // reached, so the connection can't carry another answer.
            stream.socket().shutdown (tcp::socket::shutdown_both, ignored);
            stream.socket().close (ignored);
        }

        return;
    }

    auto piece = download->ready.front();
    download->ready.pop_front();
    download->writing = true;

    // The deadline is for each piece: a slow link takes as long as it needs, a stalled
    // one is closed.
    stream.expires_after (feed->timeouts.write);
    // The handler holds the piece, which has already left the queue: the buffer only points at its
    // bytes, and they must last until the write is done.
    net::async_write (stream, net::buffer (*piece), [self = shared_from_this(), download, piece] (beast::error_code ec, std::size_t numWritten)
    {
        download->writing = false;

        if (ec)
        {
            download->ended = true;
            return self->closeGracefully();
        }

        download->numSent += (juce::int64) numWritten;

        if (download->numSent < download->size)
        {
            // Called here too because sendPieces() asks for more only when it has a piece to
            // write; with an empty queue and no read under way, the download would otherwise stop.
            self->fetch (download);
            return self->sendPieces (download);
        }

        download->ended = true;

        // Only here, with exactly the promised length sent, can the client tell where this answer
        // ends and the next begins.
        if (download->keepAlive)
            return self->readRequest();

        self->closeGracefully();
    });

    // The piece just taken has left room in the queue, so the next is read while this one goes
    // out.
    fetch (download);
}

void HttpSession::closeGracefully()
{
    // What the peer sent and was not read would turn the close into a reset, which
    // can throw away the answer before the peer has read it; so it is read first, for
    // a short while.
    beast::error_code ignored;
    stream.socket().shutdown (tcp::socket::shutdown_send, ignored);
    // Set once and not renewed for each read, so a peer that keeps sending is listened to for 2
    // seconds in all.
    stream.expires_after (std::chrono::seconds (2));
    discardUntilClosed();
}

void HttpSession::discardUntilClosed()
{
    // Emptied each time, so that the full size can be prepared again. What is read is never
    // committed to the buffer and is simply overwritten.
    buffer.clear();
    stream.async_read_some (buffer.prepare (buffer.max_size()), [self = shared_from_this()] (beast::error_code ec, std::size_t)
    {
        // The peer's close, a failure or the deadline ends the loop. No handler then holds the
        // session any more, and its end closes the socket.
        if (! ec)
            self->discardUntilClosed();
    });
}
