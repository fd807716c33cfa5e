/*
 * Holds one entry per variable, and moves it between waiting, sent and missing. takeNext() marks
 * an entry sent before its sending has ended; putBack() or setMissing() then corrects that if it
 * failed. One counter feeds both version, which tells a newer value from the one taken, and order,
 * which is the place in the queue.
 */
#include "LatestValues.h"

#include <algorithm>

namespace
{
    // Cut at a character's start, so that what is kept is still UTF-8.
    std::string limited (const std::string& value)
    {
        if (value.size() <= LatestValues::maxValueBytes)
            return value;

        auto end = LatestValues::maxValueBytes;

        // value[end] is the first byte dropped. If a three-byte character starts at 255, byte 256
        // is a continuation byte, so end steps back to 255 and the whole character goes.
        while (end > 0 && ((unsigned char) value[end] & 0xc0) == 0x80)
            --end;

        return value.substr (0, end);
    }
}

void LatestValues::setState (Entry& entry, State state)
{
    // Added before subtracting, so that the unsigned count never dips below zero when a waiting
    // entry is set to waiting.
    numWaiting += (state == State::waiting ? 1 : 0);
    numWaiting -= (entry.state == State::waiting ? 1 : 0);
    entry.state = state;
}

void LatestValues::makeRoom()
{
    // The variable that was sent longest ago goes first; the one waiting longest if all wait.
    auto oldest = entries.end();

    // An entry sent with order 9 goes before one waiting with order 2; a missing one counts like a
    // sent one.
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (oldest == entries.end()
             || (it->second.state != State::waiting) > (oldest->second.state != State::waiting)
             || ((it->second.state != State::waiting) == (oldest->second.state != State::waiting) && it->second.order < oldest->second.order))
            oldest = it;

    if (oldest != entries.end())
    {
        // Takes a waiting entry out of numWaiting before it is erased.
        setState (oldest->second, State::sent);
        entries.erase (oldest);
    }
}

void LatestValues::put (const std::string& name, const std::string& value, const std::string& meaning)
{
    if (entries.find (name) == entries.end() && entries.size() >= maxVariables)
        makeRoom();

    auto [it, isNew] = entries.try_emplace (name);
    auto& entry = it->second;
    entry.value = limited (value);
    entry.meaning = meaning;
    entry.version = nextVersion++;

    // One that waits keeps its place; a missing one waits for the next retry.
    if (entry.state == State::waiting && ! isNew)
        return;

    entry.order = entry.version;

    // A new entry is already in the waiting state, so setState() would not count it.
    if (isNew)
        ++numWaiting;
    else if (entry.state == State::sent)
        setState (entry, State::waiting);
}

std::optional<LatestValues::Taken> LatestValues::takeNext()
{
    if (numWaiting == 0)
        return {};

    auto next = entries.end();

    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->second.state == State::waiting && (next == entries.end() || it->second.order < next->second.order))
            next = it;

    setState (next->second, State::sent);
    return Taken { next->first, next->second.value, next->second.meaning, next->second.version };
}

void LatestValues::putBack (const Taken& taken)
{
    const auto it = entries.find (taken.name);

    // The order is left as it was, so the value returns ahead of those that came to wait later.
    if (it != entries.end() && it->second.version == taken.version && it->second.state == State::sent)
        setState (it->second, State::waiting);
}

void LatestValues::setMissing (const std::string& name)
{
    // If a newer value was put during the sending, the entry is waiting again and stays so.
    if (const auto it = entries.find (name); it != entries.end() && it->second.state == State::sent)
        setState (it->second, State::missing);
}

void LatestValues::retryMissing()
{
    for (auto& [name, entry] : entries)
        if (entry.state == State::missing)
        {
            entry.order = nextVersion++;
            setState (entry, State::waiting);
        }
}

void LatestValues::sendAllAgain()
{
    for (auto& [name, entry] : entries)
        if (entry.state != State::waiting)
        {
            entry.order = nextVersion++;
            setState (entry, State::waiting);
        }
}
