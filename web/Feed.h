#pragma once

#include "EventHistory.h"
#include "WebTimeouts.h"

#include <unordered_set>

class EventStream;

/** The crew view's shared state: the kept messages and the viewers of the live feed.

    Used on the server's thread only, so it needs no lock: a message from elsewhere is
    handed to that thread first (see CrewView::publish).
*/
class Feed
{
public:
    Feed (EventHistory::Id firstId, WebTimeouts timeoutsToUse) : timeouts (timeoutsToUse), history (firstId) {}

    /** Keeps a message; flush() sends it to every viewer. */
    void add (const std::string& jsonMembers);

    /** Sends every viewer the messages added since the last flush, as one piece: a
        socket takes 16 pieces at most in one write, and messages that arrived together
        are best sent in one. */
    void flush();

    /** Sends a frame that is not kept (a keep-alive comment) to every viewer. */
    void broadcast (const std::shared_ptr<const std::string>& frame);

    /** Adds a viewer, which is then sent every new message until it leaves. */
    void join (EventStream& viewer)                    { viewers.insert (&viewer); }
    void leave (EventStream& viewer)                   { viewers.erase (&viewer); }

    std::size_t getNumViewers() const noexcept         { return viewers.size(); }
    const EventHistory& getHistory() const noexcept    { return history; }

    const WebTimeouts timeouts;

private:
    EventHistory history;
    std::string unsent;
    std::unordered_set<EventStream*> viewers;
};
