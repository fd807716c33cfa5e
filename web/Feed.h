#pragma once

#include "EventHistory.h"
#include "ReportPages.h"
#include "ShowState.h"
#include "ShownMessage.h"
#include "WebTimeouts.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <optional>
#include <unordered_set>

class EventStream;
class ShowLogWorkers;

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
    Feed (EventHistory::Id firstIdToUse, WebTimeouts timeoutsToUse, ShowLogWorkers* logWorkersToUse,
          std::shared_ptr<ShowState> showToUse, std::size_t viewerAllowanceToUse)
        : timeouts (timeoutsToUse), logWorkers (logWorkersToUse), show (std::move (showToUse)),
          viewerAllowance (viewerAllowanceToUse), firstId (firstIdToUse), history (std::in_place, firstIdToUse) {}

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

    /** The timecode shown now as a frame of its own (event: timecode), kept nowhere. */
    std::shared_ptr<const std::string> makeTimecodeFrame() const;

    /** The last notice as a frame, or null where there has been none. */
    const std::shared_ptr<const std::string>& getNotice() const noexcept { return notice; }

    /** Adds a viewer, which is then sent every new message until it leaves. */
    void join (EventStream& viewer)                    { viewers.insert (&viewer); }
    void leave (EventStream& viewer)                   { viewers.erase (&viewer); }

    /** Keeps an alert (its JSON object) among the current performance's and sends it to
        every viewer as an event of its own kind. */
    void addAlert (const std::string& json);

    /** The current performance's alerts are done with: a new one begins. */
    void clearAlerts();

    /** What the alerts compare with ("compared with Fri 1 Jan 19:32"), or why nothing. */
    void setReference (const std::string& text);

    /** {"reference":"compared with Fri 1 Jan 19:32","alerts":[...]}, oldest first. */
    std::string formatAlerts() const;

    /** The most bytes of alerts kept: beyond, the oldest go. */
    static constexpr std::size_t maxAlertBytes = 256 * 1024;

    std::size_t getNumViewers() const noexcept         { return viewers.size(); }
    const EventHistory& getHistory() const noexcept    { return *history; }

    /** Every department's state now, with the quiet spell in seconds after which the
        page shows the last message as the last performance's, and the timecode shown,
        as a JSON object: {"now":"2026-12-16T21:43:07.512+01:00","performanceGap":2700,
        "departments":[...],"timecode":{...}} */
    std::string formatBoard();

private:
    std::string formatBoardStart() const;

public:

    const WebTimeouts timeouts;

    /** What reads the show log's folder, served under /log/; none where there is no log. */
    ShowLogWorkers* const logWorkers;

    /** Downloads of the log's days under way, each holding a piece or two in memory. */
    std::atomic<int> numDownloads { 0 };

    /** Where every department is, which the publisher keeps. */
    const std::shared_ptr<ShowState> show;

    /** The bytes that may wait for one viewer; beyond, it is disconnected. */
    const std::size_t viewerAllowance;

    /** The quiet spell that ends a performance (ReportSettings); set before anyone is served. */
    juce::int64 performanceGapMs = ReportSettings().getPerformanceGapMs();

    /** The show report's maker, where there is a log; set before anyone is served. */
    std::shared_ptr<ReportPages> reports;

private:
    const EventHistory::Event& addToHistory (const ShownMessage& message, const ShowState::Change& change);
    void remember (const ShownMessage& message, const ShowState::Change& change);
    const std::shared_ptr<const std::string>& getBoardArray();

    const EventHistory::Id firstId;
    std::optional<EventHistory> history;

    // What the history took before the log's kept messages were restored, to take again
    // after them: at most as many as it keeps, and maxRememberedBytes.
    struct Remembered
    {
        ShownMessage message;
        ShowState::Change change;
    };

    std::vector<Remembered> remembered;
    std::size_t numRememberedBytes = 0;
    bool awaitingKept = false, rememberedAll = true;

    // The board's JSON array, made again only after a change: viewers joining together
    // share one, rather than each holding a copy of up to 2 MB.
    std::shared_ptr<const std::string> boardArray;
    std::shared_ptr<const std::string> notice;
    std::string unsent;

    // The current performance's alerts as JSON objects, and what they compare with.
    std::deque<std::string> alerts;
    std::size_t alertBytes = 0;
    std::string reference;
    std::unordered_set<EventStream*> viewers;
};
