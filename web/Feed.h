#pragma once

#include "DepartmentBoard.h"
#include "EventHistory.h"
#include "ShownMessage.h"
#include "WebTimeouts.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>
#include <unordered_set>

class EventStream;
class ShowLogWorkers;

/** The crew view's shared state: the kept messages and the viewers of the live feed.

    Used on the server's thread only, so it needs no lock: a message from elsewhere is
    handed to that thread first (see CrewView::publish).
*/
class Feed
{
public:
    Feed (EventHistory::Id firstIdToUse, WebTimeouts timeoutsToUse, ShowLogWorkers* logWorkersToUse)
        : timeouts (timeoutsToUse), logWorkers (logWorkersToUse), firstId (firstIdToUse), history (std::in_place, firstIdToUse) {}

    /** Keeps a message under its number and takes it into the departments' board;
        flush() sends it to every viewer. */
    void add (const ShownMessage& message);

    /** Keeps a message of an earlier run, for viewers that join or come back. */
    void keep (const ShownMessage& message);

    /** Takes in the messages of earlier runs that the show log kept, oldest first, read
        once its folder answered, after this run's first messages perhaps: they go before
        those in the history, and the departments' board is made again from them and
        then from what came since, and sent to every viewer. Only once; messages not
        numbered below everything kept already are left out. Where more came since than
        the history keeps, the history is this run's alone and so stays. */
    void restore (const std::vector<ShownMessage>& kept);

    /** Says that restore() is to come: until then, what the history takes is remembered. */
    void awaitKept()                                   { awaitingKept = true; }

    /** Sends every viewer the messages added since the last flush, as one piece: a
        socket takes 16 pieces at most in one write, and messages that arrived together
        are best sent in one. */
    void flush();

    /** Sends a frame that is not kept (a keep-alive comment) to every viewer. */
    void broadcast (const std::shared_ptr<const std::string>& frame);

    /** Sends every viewer a notice, which replaces the last one and is sent to each
        viewer that joins later too. */
    void setNotice (const std::string& text);

    /** The last notice as a frame, or null where there has been none. */
    const std::shared_ptr<const std::string>& getNotice() const noexcept { return notice; }

    /** Adds a viewer, which is then sent every new message until it leaves. */
    void join (EventStream& viewer)                    { viewers.insert (&viewer); }
    void leave (EventStream& viewer)                   { viewers.erase (&viewer); }

    std::size_t getNumViewers() const noexcept         { return viewers.size(); }
    const EventHistory& getHistory() const noexcept    { return *history; }

    /** Every department's state now, as a JSON object:
        {"now":"2026-12-16T21:43:07.512+01:00","departments":[...]} */
    std::string formatBoard() const;

    const WebTimeouts timeouts;

    /** What reads the show log's folder, served under /log/; none where there is no log. */
    ShowLogWorkers* const logWorkers;

    /** Downloads of the log's days under way, each holding a piece or two in memory. */
    std::atomic<int> numDownloads { 0 };

private:
    const EventHistory::Event& addToHistory (const ShownMessage& message);
    void remember (const ShownMessage& message);

    const EventHistory::Id firstId;
    std::optional<EventHistory> history;

    // What the history took before the log's kept messages were restored, to take again
    // after them: at most as many as it keeps, and maxRememberedBytes.
    std::vector<ShownMessage> remembered;
    std::size_t numRememberedBytes = 0;
    bool awaitingKept = false, rememberedAll = true;
    DepartmentBoard board;
    std::shared_ptr<const std::string> notice;
    std::string unsent;
    std::unordered_set<EventStream*> viewers;
};
