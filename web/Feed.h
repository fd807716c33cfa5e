#pragma once

#include "EventHistory.h"
#include "ShowState.h"
#include "ShownMessage.h"
#include "WebTimeouts.h"

#include <juce_core/juce_core.h>

#include <unordered_set>

class EventStream;

/** The crew view's shared state: the kept messages and the viewers of the live feed.

    Used on the server's thread only, so it needs no lock: a message from elsewhere is
    handed to that thread first (see CrewView::publish).
*/
class Feed
{
public:
    Feed (EventHistory::Id firstId, WebTimeouts timeoutsToUse, juce::File logFolderToUse, std::shared_ptr<ShowState> showToUse)
        : timeouts (timeoutsToUse), logFolder (std::move (logFolderToUse)), show (std::move (showToUse)), history (firstId) {}

    /** Keeps a message under its number, with what it changed on the show's board;
        flush() sends it to every viewer. */
    void add (const ShownMessage& message, const ShowState::Change& change);

    /** Keeps a message of an earlier run, for viewers that join or come back. */
    void keep (const ShownMessage& message, const ShowState::Change& change);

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
    const EventHistory& getHistory() const noexcept    { return history; }

    /** Every department's state now, as a JSON object:
        {"now":"2026-12-16T21:43:07.512+01:00","departments":[...]} */
    std::string formatBoard() const;

    const WebTimeouts timeouts;

    /** The show log's folder, served under /log/; none where its path is empty. */
    const juce::File logFolder;

    /** Where every department is, which the publisher keeps. */
    const std::shared_ptr<ShowState> show;

private:
    const EventHistory::Event& addToHistory (const ShownMessage& message, const ShowState::Change& change);

    EventHistory history;
    std::shared_ptr<const std::string> notice;
    std::string unsent;
    std::unordered_set<EventStream*> viewers;
};
