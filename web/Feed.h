#pragma once

#include "EventHistory.h"
#include "ShowState.h"
#include "ShownMessage.h"
#include "WebTimeouts.h"

#include <juce_core/juce_core.h>

#include <unordered_set>

class EventStream;

/** The crew view's shared state: the kept messages and the viewers of the live feed.

    Every part has a bound in bytes: each message's texts (see limitCueText() and
    DepartmentBoard::limitSource()), and so each event (at most maxEventBytes: an all-call
    is carried once, not as the states it changed), the history, the board, and what a
    viewer is sent as it joins (at most half of what it may have waiting, so that the
    live messages that follow still fit).

    Used on the server's thread only, so it needs no lock: a message from elsewhere is
    handed to that thread first (see CrewView::publish).
*/
class Feed
{
public:
    /** viewerAllowance: the bytes that may wait for one viewer (WebLimits::maxBacklogBytes). */
    Feed (EventHistory::Id firstId, WebTimeouts timeoutsToUse, juce::File logFolderToUse, std::shared_ptr<ShowState> showToUse,
          std::size_t viewerAllowanceToUse)
        : timeouts (timeoutsToUse), logFolder (std::move (logFolderToUse)), show (std::move (showToUse)),
          viewerAllowance (viewerAllowanceToUse), history (firstId) {}

    /** The most bytes of one message's event: its texts at their limits, escaped at worst,
        one department's state, and one forgotten. */
    static constexpr std::size_t maxEventBytes = 12 * 1024;

    /** The bytes that a viewer joining is sent before what arrives live: what it missed
        (as much as fits), the notice and the board. */
    using CatchUp = std::vector<std::shared_ptr<const std::string>>;
    CatchUp makeCatchUp (std::optional<EventHistory::Id> lastSeen);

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

    /** The timecode shown now as a frame of its own (event: timecode), kept nowhere. */
    std::shared_ptr<const std::string> makeTimecodeFrame() const;

    /** The last notice as a frame, or null where there has been none. */
    const std::shared_ptr<const std::string>& getNotice() const noexcept { return notice; }

    /** Adds a viewer, which is then sent every new message until it leaves. */
    void join (EventStream& viewer)                    { viewers.insert (&viewer); }
    void leave (EventStream& viewer)                   { viewers.erase (&viewer); }

    std::size_t getNumViewers() const noexcept         { return viewers.size(); }
    const EventHistory& getHistory() const noexcept    { return history; }

    /** Every department's state now, and the timecode shown, as a JSON object:
        {"now":"2026-12-16T21:43:07.512+01:00","departments":[...],"timecode":{...}} */
    std::string formatBoard();

    const WebTimeouts timeouts;

    /** The show log's folder, served under /log/; none where its path is empty. */
    const juce::File logFolder;

    /** Where every department is, which the publisher keeps. */
    const std::shared_ptr<ShowState> show;

    /** The bytes that may wait for one viewer; beyond, it is disconnected. */
    const std::size_t viewerAllowance;

private:
    const EventHistory::Event& addToHistory (const ShownMessage& message, const ShowState::Change& change);
    const std::shared_ptr<const std::string>& getBoardArray();

    EventHistory history;

    // The board's JSON array, made again only after a change: viewers joining together
    // share one, rather than each holding a copy of up to 2 MB.
    std::shared_ptr<const std::string> boardArray;
    std::shared_ptr<const std::string> notice;
    std::string unsent;
    std::unordered_set<EventStream*> viewers;
};
