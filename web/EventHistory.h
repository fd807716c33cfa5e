#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The messages that the crew view keeps, each numbered and ready to send.

    Numbers grow by one with each message. The first is chosen by whoever makes the
    history: the crew view starts from the time of its start in microseconds, so that
    no run of the program hands out a number that an earlier run already gave.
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

    /** Numbers and keeps a message given as the members of its JSON object (without
        braces); the oldest kept message goes once capacity is reached. */
    const Event& add (const std::string& jsonMembers);

    /** What a viewer should be sent, given the last id it has seen (Last-Event-ID),
        or nothing for a viewer that has seen none. A viewer whose id is not one of this
        run's (an earlier run's, or a number this run never gave) is sent everything kept. */
    Resume since (std::optional<Id> lastSeen) const;

    /** Every kept message as one JSON array, oldest first. */
    std::string toJsonArray() const;

private:
    const Id firstId;
    const std::size_t capacity;
    Id nextId;
    std::deque<Event> kept;
};
