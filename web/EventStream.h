#pragma once

#include "Feed.h"
#include "WebNet.h"

#include <deque>

/** One viewer of the live feed (/events): Server-Sent Events until either side ends.

    It is sent what it missed first (after Last-Event-ID, or everything kept, as much as
    fits in half of its allowance: see Feed::makeCatchUp), then each new message. Events wait in a queue of their own, shared with every other viewer
    and never copied, with at most one write in flight; a viewer that falls too far
    behind, or takes nothing for too long, is disconnected and leaves the others
    undelayed.
*/
class EventStream final : public std::enable_shared_from_this<EventStream>
{
public:
    EventStream (tcp::socket socket, std::shared_ptr<Feed> feed);
    ~EventStream();

    /** Answers a request for the feed and joins it. */
    void start (unsigned httpVersion, std::optional<EventHistory::Id> lastSeen);

    /** Queues frames for this viewer, and starts writing them unless a write is in
        flight, which goes on with them; disconnects the viewer when too many wait. */
    void send (std::shared_ptr<const std::string> frames);

    /** The header of the feed's answers, for GET and HEAD alike. */
    static http::response<http::empty_body> makeHeader (unsigned httpVersion);

private:
    void writeNext();
    void timeWrite();
    void onWrite (beast::error_code ec, std::size_t numFrames);
    void readUntilClosed();
    void disconnect();

    // A plain socket and a timer of its own: the read that waits for the viewer to go
    // must never time out, while each write must.
    tcp::socket socket;
    net::steady_timer writeTimer;
    std::shared_ptr<Feed> feed;
    http::response<http::empty_body> header;
    std::deque<std::shared_ptr<const std::string>> queue;
    std::size_t numBytesQueued = 0;
    bool writing = false;
    bool disconnected = false;
    char discarded[256];
};
