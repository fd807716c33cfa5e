/*
 * Turns each message into a finished Server-Sent Event, keeps these in ascending order of number,
 * and picks out what a returning viewer missed. add() appends and then drops from the front until
 * both limits hold, with numBytes as the running cost; findSince() relies on the order for its
 * search, and since() cuts its result to a byte limit.
 */
#include "EventHistory.h"

#include <algorithm>
#include <chrono>
#include <juce_core/juce_core.h>

EventHistory::EventHistory (Id first, std::size_t capacityToUse, std::size_t maxBytesToUse)
    : firstId (first), capacity (capacityToUse), maxBytes (maxBytesToUse), nextId (first)
{
}

std::string_view EventHistory::Event::getJson() const
{
    // "id: N\ndata: {...}\n\n": what follows the first line's "data: ", less the blank line.
    const std::string_view text (*frame);
    // Seven skips the line break and the six characters of "data: ". For id 5 the break is at 5
    // and the object starts at 12. The view points into the frame and lasts only as long as it.
    const auto start = text.find ('\n') + 7;
    return text.substr (start, text.size() - start - 2);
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
    // An older number must not set the count back: with 500 next, adding 120 leaves 500, while
    // adding 503 makes it 504.
    nextId = std::max (nextId, id + 1);

    const auto number = std::to_string (id);
    kept.push_back ({ id, std::make_shared<const std::string> ("id: " + number + "\ndata: {\"id\":" + number + "," + jsonMembers + "}\n\n") });
    numBytes += kept.back().getNumBytes();

    // The newest stays, whatever it costs: a message is never dropped as it comes.
    while (kept.size() > 1 && (kept.size() > capacity || numBytes > maxBytes))
    {
        numBytes -= kept.front().getNumBytes();
        kept.pop_front();
    }

    return kept.back();
}

EventHistory::Resume EventHistory::since (std::optional<Id> lastSeen, std::size_t maxBytesSent) const
{
    auto resume = findSince (lastSeen);

    // The newest are what matter most to a viewer: the oldest are left out.
    std::size_t numLeftOut = 0;

    for (const auto& event : resume.events)
        resume.numBytes += event.frame->size();

    // Frames of 400, 300 and 200 bytes under a limit of 600 lose the first and send 500. Unlike in
    // add(), even the newest goes if it does not fit.
    while (numLeftOut < resume.events.size() && resume.numBytes > maxBytesSent)
        resume.numBytes -= resume.events[numLeftOut++].frame->size();

    resume.events.erase (resume.events.begin(), resume.events.begin() + (std::ptrdiff_t) numLeftOut);

    // A viewer that is new, or comes with a number never given, is not told of a loss.
    if (lastSeen.has_value() && *lastSeen < nextId)
        resume.numLost += numLeftOut;

    return resume;
}

EventHistory::Resume EventHistory::findSince (std::optional<Id> lastSeen) const
{
    Resume resume;

    if (kept.empty() || ! lastSeen.has_value() || *lastSeen >= nextId)
    {
        resume.events.assign (kept.begin(), kept.end());
        return resume;
    }

    // With firstId 100 and 110 the oldest kept, a viewer at 104 lost five (105 to 109), and one at
    // 50, from an earlier run, is told of ten (100 to 109).
    const auto oldestKept = kept.front().id;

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

    // Searched rather than counted off, since kept numbers may have gaps: of 110, 112 and 115, a
    // viewer at 112 or 113 gets 115. One at the newest gets nothing.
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

        array += event.getJson();
    }

    return array + "]";
}
