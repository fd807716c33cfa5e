#include "EventStream.h"

#include <string>

namespace
{
    // As many as a socket takes in one write.
    constexpr std::size_t maxFramesPerWrite = 16;

    const auto retryFrame = std::make_shared<const std::string> ("retry: 2000\n\n");

    // Ends what the viewer caught up on: the page flashes only for what comes after.
    const auto liveFrame = std::make_shared<const std::string> (": live\n\n");
}

EventStream::EventStream (tcp::socket socketToUse, std::shared_ptr<Feed> feedToUse)
    : socket (std::move (socketToUse)), writeTimer (socket.get_executor()), feed (std::move (feedToUse))
{
}

EventStream::~EventStream()
{
    feed->leave (*this);
}

http::response<http::empty_body> EventStream::makeHeader (unsigned httpVersion)
{
    // The body runs until the connection ends, so it has no length.
    http::response<http::empty_body> response { http::status::ok, httpVersion };
    response.set (http::field::content_type, "text/event-stream; charset=utf-8");
    response.set (http::field::cache_control, "no-store");
    response.keep_alive (false);
    setSafetyHeaders (response);
    return response;
}

void EventStream::start (unsigned httpVersion, std::optional<EventHistory::Id> lastSeen)
{
    header = makeHeader (httpVersion);

    // Joining and taking what was missed happen in one step on the server's thread, so
    // no message falls between the two or comes in both. What was missed is the feed's
    // own frames, shared rather than copied, and fits in what this viewer may have waiting.
    queue = { retryFrame };

    for (auto& piece : feed->makeCatchUp (lastSeen))
        queue.push_back (std::move (piece));

    queue.push_back (liveFrame);

    for (const auto& frames : queue)
        numBytesQueued += frames->size();

    feed->join (*this);

    writing = true;
    timeWrite();
    http::async_write (socket, header, [self = shared_from_this()] (beast::error_code ec, std::size_t)
    {
        self->onWrite (ec, 0);
    });

    readUntilClosed();
}

void EventStream::send (std::shared_ptr<const std::string> frames)
{
    if (disconnected)
        return;

    if (numBytesQueued + frames->size() > feed->viewerAllowance)
    {
        disconnect();
        return;
    }

    numBytesQueued += frames->size();
    queue.push_back (std::move (frames));

    if (! writing)
        writeNext();
}

void EventStream::writeNext()
{
    const auto numFrames = std::min (queue.size(), maxFramesPerWrite);

    if (numFrames == 0 || disconnected)
    {
        writing = false;
        return;
    }

    std::vector<net::const_buffer> buffers;
    buffers.reserve (numFrames);

    for (std::size_t i = 0; i < numFrames; ++i)
        buffers.push_back (net::buffer (*queue[i]));

    // The frames stay in the queue, and so alive, until their write has ended.
    writing = true;
    timeWrite();
    net::async_write (socket, buffers, [self = shared_from_this(), numFrames] (beast::error_code ec, std::size_t)
    {
        self->onWrite (ec, numFrames);
    });
}

void EventStream::onWrite (beast::error_code ec, std::size_t numFrames)
{
    if (ec)
    {
        disconnect();
        return;
    }

    for (std::size_t i = 0; i < numFrames; ++i)
        numBytesQueued -= queue[i]->size();

    queue.erase (queue.begin(), queue.begin() + (std::ptrdiff_t) numFrames);

    // Only a write is timed: a viewer may wait as long as it likes for the next event.
    writeTimer.cancel();
    writeNext();
}

void EventStream::timeWrite()
{
    writeTimer.expires_after (feed->timeouts.write);
    writeTimer.async_wait ([self = shared_from_this()] (beast::error_code ec)
    {
        // A wait that ended just as its write did, and the timer was set again for the
        // next, is not a timeout.
        if (ec != net::error::operation_aborted && self->writeTimer.expiry() <= net::steady_timer::clock_type::now())
            self->disconnect();
    });
}

void EventStream::readUntilClosed()
{
    // A viewer sends nothing more; reading only tells when it has gone.
    socket.async_read_some (net::buffer (discarded), [self = shared_from_this()] (beast::error_code ec, std::size_t)
    {
        if (ec)
            self->disconnect();
        else
            self->readUntilClosed();
    });
}

void EventStream::disconnect()
{
    if (disconnected)
        return;

    disconnected = true;

    // The pending operations end with an error, and with the last of them the viewer.
    beast::error_code ignored;
    writeTimer.cancel();
    socket.shutdown (tcp::socket::shutdown_both, ignored);
    socket.close (ignored);
}
