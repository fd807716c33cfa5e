#include "EventHistory.h"

EventHistory::EventHistory (Id first, std::size_t capacityToUse)
    : firstId (first), capacity (capacityToUse), nextId (first)
{
}

const EventHistory::Event& EventHistory::add (const std::string& jsonMembers)
{
    const auto id = nextId++;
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
    const auto isThisRun = lastSeen.has_value() && *lastSeen + 1 >= firstId && *lastSeen < nextId;

    if (! isThisRun)
    {
        // A viewer of an earlier run missed whatever this run no longer keeps.
        if (lastSeen.has_value() && *lastSeen < firstId && ! kept.empty())
            resume.numLost = kept.front().id - firstId;

        resume.events.assign (kept.begin(), kept.end());
        return resume;
    }

    const auto firstMissed = *lastSeen + 1;
    const auto oldestKept = kept.empty() ? nextId : kept.front().id;

    if (firstMissed < oldestKept)
        resume.numLost = oldestKept - firstMissed;

    // Ids are consecutive, so the first one to send is found by its distance.
    const auto skip = firstMissed > oldestKept ? firstMissed - oldestKept : 0;
    resume.events.assign (kept.begin() + (std::ptrdiff_t) skip, kept.end());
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
