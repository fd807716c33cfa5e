#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The messages that the crew view keeps, each numbered and ready to send.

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

        /** The message as a JSON object. */
        std::shared_ptr<const std::string> json;

        /** The same as one Server-Sent Event, its id and data lines and the blank line. */
        std::shared_ptr<const std::string> frame;
    };

    /** What a viewer that has seen up to some event is to be sent. */
    struct Resume
    {
        std::vector<Event> events;

        /** Messages of this run that the viewer missed and that are no longer kept. */
        Id numLost = 0;
    };

    static constexpr std::size_t defaultCapacity = 1000;

    explicit EventHistory (Id firstId, std::size_t capacity = defaultCapacity);

    /** The first number of a run: the time now in microseconds, or past the newest kept
        number where a clock set back would give less. Far more than a run can use before
        the next could start, and within what a browser's numbers hold exactly. */
    static Id chooseFirstId (std::optional<Id> newestKept);

    /** Keeps a message under the next number, given as the members of its JSON object
        (without braces); the oldest kept message goes once capacity is reached. */
    const Event& add (const std::string& jsonMembers);

    /** Keeps a message under a number of its own, higher than any kept: one of an
        earlier run, or one that this run numbered elsewhere. */
    const Event& add (Id id, const std::string& jsonMembers);

    /** What a viewer should be sent, given the last id it has seen (Last-Event-ID),
        or nothing for a viewer that has seen none: whatever is kept after it. A viewer
        whose id is older than anything kept, or is a number never given, is sent
        everything kept. */
    Resume since (std::optional<Id> lastSeen) const;

    /** Every kept message as one JSON array, oldest first. */
    std::string toJsonArray() const;

private:
    const Id firstId;
    const std::size_t capacity;
    Id nextId;
    std::deque<Event> kept;
};
