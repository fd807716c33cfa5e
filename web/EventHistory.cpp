/*
 * Turns each message into its JSON object and Server-Sent Event text once, when it is added, so
 * that viewers share the finished strings. Ids must rise from the front of the queue to the back:
 * the look-up of what a viewer missed is a binary search that relies on it. The next number stays
 * above every id taken in.
 */
#include "EventHistory.h"

#include <algorithm>
#include <chrono>
#include <juce_core/juce_core.h>

EventHistory::EventHistory (Id first, std::size_t capacityToUse)
    : firstId (first), capacity (capacityToUse), nextId (first)
{
}

EventHistory::Id EventHistory::chooseFirstId (std::optional<Id> newestKept)
{
    using namespace std::chrono;
    const auto now = (Id) duration_cast<microseconds> (system_clock::now().time_since_epoch()).count();
    return newestKept.has_value() ? std::max (now, *newestKept + 1) : now;
}

const EventHistory::Event& EventHistory::add (const std::string& jsonMembers)
{
    return add (nextId, jsonMembers);
}

const EventHistory::Event& EventHistory::add (Id id, const std::string& jsonMembers)
{
    jassert (kept.empty() || id > kept.back().id);
    // An id of an earlier run leaves the next number alone, while one ahead of it moves it on:
    // with 100 next, id 40 keeps 100 and id 105 makes it 106.
    nextId = std::max (nextId, id + 1);

    auto json = std::make_shared<const std::string> ("{\"id\":" + std::to_string (id) + "," + jsonMembers + "}");
    auto frame = std::make_shared<const std::string> ("id: " + std::to_string (id) + "\ndata: " + *json + "\n\n");

    if (kept.size() >= capacity)
        kept.pop_front();

    kept.push_back ({ id, std::move (json), std::move (frame) });
    return kept.back();
}

EventHistory::Resume EventHistory::since (std::optional<Id> lastSeen) const
{
    Resume resume;

    if (kept.empty() || ! lastSeen.has_value() || *lastSeen >= nextId)
    {
        resume.events.assign (kept.begin(), kept.end());
        return resume;
    }

    const auto oldestKept = kept.front().id;

    // With a first id of 100 and 105 the oldest kept, a viewer at 102 has lost 103 and 104, so 2;
    // one at 90 has lost 100 to 104, so 5.
    if (*lastSeen + 1 < oldestKept)
    {
        // Only this run's numbers are known to follow one another, so only its messages
        // that are no longer kept can be counted.
        if (*lastSeen >= firstId)
            resume.numLost = oldestKept - *lastSeen - 1;
        else if (oldestKept > firstId)
            resume.numLost = oldestKept - firstId;

        resume.events.assign (kept.begin(), kept.end());
        return resume;
    }

    const auto firstMissed = std::upper_bound (kept.begin(), kept.end(), *lastSeen,
                                               [] (Id id, const Event& event) { return id < event.id; });
    resume.events.assign (firstMissed, kept.end());
    return resume;
}

std::string EventHistory::toJsonArray() const
{
    std::string array = "[";

    for (const auto& event : kept)
    {
        if (array.size() > 1)
            array += ",";

        array += *event.json;
    }

    return array + "]";
}
