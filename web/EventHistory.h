#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** The messages that the crew view keeps, each numbered and ready to send.

    Each is kept once, as the Server-Sent Event that viewers are sent; its JSON object is
    read out of that frame. The history holds at most a number of messages and at most a
    number of bytes, whichever comes first: the oldest go.

    Numbers grow by one with each message of a run. The first is chosen by whoever makes
    the history (see chooseFirstId): from the time of the start in microseconds, so that
    no run of the program hands out a number that an earlier run already gave. Messages
    of earlier runs that the show log kept come before, under their own numbers.
*/
class EventHistory
{
public:
    using Id = std::uint64_t;

    struct Event
    {
        Id id;

        /** The message as one Server-Sent Event: its id and data lines and the blank line. */
        std::shared_ptr<const std::string> frame;

        /** The message as a JSON object: the data line of the frame. */
        std::string_view getJson() const;

        /** What keeping it costs: its frame and what holds it. */
        std::size_t getNumBytes() const noexcept    { return frame->size() + overheadBytes; }

        static constexpr std::size_t overheadBytes = sizeof (Id) + 2 * sizeof (void*) + 64;
    };

    /** What a viewer that has seen up to some event is to be sent. */
    struct Resume
    {
        std::vector<Event> events;

        /** Messages that the viewer missed and will not be sent: of this run and no
            longer kept, or kept but beyond what it may be sent at once. */
        Id numLost = 0;

        /** The bytes of the events' frames. */
        std::size_t numBytes = 0;
    };

    static constexpr std::size_t defaultCapacity = 1000;

    /** A thousand GOs take about half of it; messages of the longest texts, fewer. */
    static constexpr std::size_t defaultMaxBytes = 1024 * 1024;

    explicit EventHistory (Id firstId, std::size_t capacity = defaultCapacity, std::size_t maxBytes = defaultMaxBytes);

    /** The first number of a run: the time now in microseconds, or past the newest kept
        number where a clock set back would give less. Far more than a run can use before
        the next could start, and within what a browser's numbers hold exactly. */
    static Id chooseFirstId (std::optional<Id> newestKept);

    /** Keeps a message under the next number, given as the members of its JSON object
        (without braces); the oldest kept messages go once there are more than capacity
        or they take more than maxBytes. */
    const Event& add (const std::string& jsonMembers);

    /** Keeps a message under a number of its own, higher than any kept: one of an
        earlier run, or one that this run numbered elsewhere. */
    const Event& add (Id id, const std::string& jsonMembers);

    /** What a viewer should be sent, given the last id it has seen (Last-Event-ID),
        or nothing for a viewer that has seen none: whatever is kept after it. A viewer
        whose id is older than anything kept, or is a number never given, is sent
        everything kept. Of that, only the newest whose frames take at most maxBytes
        together; a viewer that comes back is told of the others as lost. */
    Resume since (std::optional<Id> lastSeen, std::size_t maxBytes = SIZE_MAX) const;

    /** What the kept messages cost, by Event::getNumBytes(). */
    std::size_t getNumBytes() const noexcept          { return numBytes; }
    std::size_t size() const noexcept                 { return kept.size(); }

    /** Every kept message as one JSON array, oldest first. */
    std::string toJsonArray() const;

private:
    Resume findSince (std::optional<Id> lastSeen) const;

    const Id firstId;
    const std::size_t capacity, maxBytes;
    Id nextId;
    std::size_t numBytes = 0;
    std::deque<Event> kept;
};
