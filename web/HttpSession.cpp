#include "HttpSession.h"
#include "EventStream.h"
#include "LogPages.h"
#include "PageFiles.h"

#include <charconv>

namespace
{
    // A Last-Event-ID that is no number of ours reads as none: the viewer gets everything kept.
    std::optional<EventHistory::Id> parseLastEventId (std::string_view text)
    {
        EventHistory::Id id = 0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), id);

        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return std::nullopt;

        return id;
    }

    std::string_view toStd (beast::string_view text)
    {
        return { text.data(), text.size() };
    }

    std::string_view pathOf (beast::string_view target)
    {
        return toStd (target).substr (0, toStd (target).find ('?'));
    }

    // A path's percent-encoded bytes as text (Fly%20Rail: Fly Rail); nothing where an
    // escape is not two hex digits.
    std::optional<juce::String> percentDecode (std::string_view text)
    {
        std::string bytes;

        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] != '%')
            {
                bytes += text[i];
                continue;
            }

            if (i + 2 >= text.size())
                return {};

            const auto high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i + 1]);
            const auto low = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i + 2]);

            if (high < 0 || low < 0)
                return {};

            bytes += (char) (high * 16 + low);
            i += 2;
        }

        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }

    bool endsWith (std::string_view text, std::string_view end)
    {
        return text.size() >= end.size() && text.substr (text.size() - end.size()) == end;
    }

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

void HttpSession::readRequest()
{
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

        stream.expires_never();
        const auto viewer = std::make_shared<EventStream> (stream.release_socket(), feed);
        viewer->start (version, parseLastEventId (toStd (request["Last-Event-ID"])));
        return;
    }

    http::response<http::string_body> response { http::status::ok, version };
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

    // One department, by key or crew name: /state/lighting.1.2.json, /state/LX.txt
    if (path.rfind ("/state/", 0) == 0 && (endsWith (path, ".json") || endsWith (path, ".txt")))
    {
        const auto isJson = endsWith (path, ".json");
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
        response.set (http::field::cache_control, "no-cache");
        response.body() = file->content;

        // Where there is a log, the page links to it; the link names today's file.
        if (path == "/" && feed->logFolder != juce::File())
            insertLogLinks (response.body());

        return send (std::move (response), isHead);
    }

    if (auto page = LogPages::find (path, feed->logFolder))
    {
        response.set (http::field::content_type, page->contentType);
        response.set (http::field::cache_control, "no-store");

        if (page->file == juce::File())
        {
            response.body() = std::move (page->body);
            return send (std::move (response), isHead);
        }

        http::response<http::empty_body> header { http::status::ok, version };
        header.keep_alive (request.keep_alive());
        header.set (http::field::content_type, page->contentType);
        header.set (http::field::cache_control, "no-store");
        header.set (http::field::content_disposition, "attachment; filename=\"" + page->downloadName + "\"");
        return sendFile (page->file, std::move (header), isHead);
    }

    sendText (http::status::not_found, version, "Not found\n", request.keep_alive());
}

void HttpSession::sendText (http::status status, unsigned httpVersion, std::string_view text, bool keepAlive)
{
    http::response<http::string_body> response { status, httpVersion };
    response.set (http::field::content_type, "text/plain; charset=utf-8");
    response.body() = text;
    response.keep_alive (keepAlive);
    send (std::move (response), false);
}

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

void HttpSession::sendFile (const juce::File& file, http::response<http::empty_body> header, bool isHead)
{
    beast::error_code ec;
    http::file_body::value_type body;
    body.open (file.getFullPathName().toRawUTF8(), beast::file_mode::scan, ec);

    if (ec)
        return sendText (http::status::not_found, header.version(), "Not found\n", header.keep_alive());

    setSafetyHeaders (header);

    // HEAD is told the length of what GET would send, and sent none of it.
    if (isHead)
    {
        header.content_length (body.size());
        auto message = std::make_shared<http::response<http::empty_body>> (std::move (header));
        stream.expires_after (feed->timeouts.request);
        http::async_write (stream, *message, [self = shared_from_this(), message] (beast::error_code error, std::size_t)
        {
            if (! error && message->keep_alive())
                return self->readRequest();

            self->closeGracefully();
        });
        return;
    }

    auto message = std::make_shared<FileResponse> (http::status::ok, header.version());

    for (const auto& field : header)
        message->set (field.name_string(), field.value());

    message->keep_alive (header.keep_alive());
    message->body() = std::move (body);
    message->prepare_payload();
    writeSome (message, std::make_shared<http::response_serializer<http::file_body>> (*message));
}

void HttpSession::writeSome (std::shared_ptr<FileResponse> message, std::shared_ptr<http::response_serializer<http::file_body>> serializer)
{
    // The deadline is for each piece: a slow link takes as long as it needs, a stalled
    // one is closed.
    stream.expires_after (feed->timeouts.write);
    http::async_write_some (stream, *serializer, [self = shared_from_this(), message, serializer] (beast::error_code ec, std::size_t)
    {
        if (ec)
            return self->closeGracefully();

        if (! serializer->is_done())
            return self->writeSome (message, serializer);

        if (message->keep_alive())
            return self->readRequest();

        self->closeGracefully();
    });
}

void HttpSession::closeGracefully()
{
    // What the peer sent and was not read would turn the close into a reset, which
    // can throw away the answer before the peer has read it; so it is read first, for
    // a short while.
    beast::error_code ignored;
    stream.socket().shutdown (tcp::socket::shutdown_send, ignored);
    stream.expires_after (std::chrono::seconds (2));
    discardUntilClosed();
}

void HttpSession::discardUntilClosed()
{
    buffer.clear();
    stream.async_read_some (buffer.prepare (buffer.max_size()), [self = shared_from_this()] (beast::error_code ec, std::size_t)
    {
        if (! ec)
            self->discardUntilClosed();
    });
}
