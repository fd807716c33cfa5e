/*
 * Gathers lines in one string until take() swaps it out with the counts of lines held and lost.
 * Repeating events go through addCause(): the first is added at once, later ones only raise unsaid
 * in the causes map. queueDue(), called from take(), turns those sums into lines, so a caller has
 * to call take() again once the time from getNextDue() has come, or they stay unsaid.
 */
#include "LineQueue.h"

#include <cstdio>

namespace
{
    std::string describeSeconds (LineQueue::Clock::duration elapsed)
    {
        char seconds[32];
        std::snprintf (seconds, sizeof (seconds), "%.1f", std::chrono::duration<double> (elapsed).count());
        return seconds;
    }
}

LineQueue::LineQueue (Limits limitsToUse)
    : limits (limitsToUse)
{
}

bool LineQueue::hasRoomFor (std::size_t lineSize) const noexcept
{
    if (numDropped > 0)
        return false;

    // Without this, a line longer than maxBytes could never be queued.
    if (numLines == 0)
        return true;

    // The 1 is for the '\n' that add() appends: with maxBytes 10 and 6 bytes waiting, a line of 3
    // fits and one of 4 does not.
    return numLines < limits.maxLines && text.size() + lineSize + 1 <= limits.maxBytes;
}

bool LineQueue::add (std::string line)
{
    if (! hasRoomFor (line.size()))
    {
        ++numDropped;
        return false;
    }

    text += line;
    text += '\n';
    ++numLines;
    return true;
}

void LineQueue::addCounted (const std::string& before, long long count, const std::string& after, Clock::time_point now)
{
    addCause (before, count, after, true, now);
}

void LineQueue::addRepeated (const std::string& line, Clock::time_point now)
{
    addCause (line, 1, {}, false, now);
}

void LineQueue::addCause (const std::string& before, long long count, const std::string& after, bool showsCount, Clock::time_point now)
{
    // The texts are the key; a NUL, which no line holds, keeps "a" "bc" apart from "ab" "c".
    auto key = before;
    key += '\0';
    key += after;
    key += showsCount ? 'n' : 'r';

    auto found = causes.find (key);

    // A cause with a sum still unsaid is kept even past its windowEnd, so a new count joins that
    // sum instead of being said ahead of it.
    if (found != causes.end() && found->second.unsaid == 0 && now >= found->second.windowEnd)
    {
        forget (found);
        found = causes.end();
    }

    if (found != causes.end())
    {
        found->second.unsaid += count;
        return;
    }

    add (showsCount ? before + std::to_string (count) + after : before);

    // Past the causes' bounds, a cause is said each time (within the queue's bounds).
    if (causes.size() >= limits.maxCauses || causeBytes + 2 * key.size() > limits.maxCauseBytes)
        return;

    // The text counts twice, as key and as the copies in Cause. This has to come before the move
    // below takes key's text, and match what forget() subtracts.
    causeBytes += 2 * key.size();
    causes.emplace (std::move (key), Cause { before, after, showsCount, 0, now, now + limits.repeatInterval });
}

void LineQueue::forget (std::map<std::string, Cause>::iterator it)
{
    causeBytes -= 2 * it->first.size();
    causes.erase (it);
}

void LineQueue::queueDue (Clock::time_point now, bool all)
{
    for (auto it = causes.begin(); it != causes.end();)
    {
        auto& cause = it->second;

        if (! all && now < cause.windowEnd)
        {
            ++it;
            continue;
        }

        if (cause.unsaid == 0)
        {
            forget (it++);
            continue;
        }

        const auto inTheLast = " in the last " + describeSeconds (now - cause.lastSaid) + " s";

        if (cause.showsCount)
            add (cause.before + std::to_string (cause.unsaid) + cause.after + inTheLast);
        else
            add (cause.before + " (" + std::to_string (cause.unsaid) + " more time(s)" + inTheLast + ")");

        // Cleared even if add() dropped the line: the whole sum then counts as one dropped line.
        cause.unsaid = 0;
        cause.lastSaid = now;
        cause.windowEnd = now + limits.repeatInterval;
        ++it;
    }
}

LineQueue::Taken LineQueue::take (Clock::time_point now, bool all)
{
    // Runs before the swap so that due sums leave with this batch; in a full queue they are
    // dropped and counted in it.
    queueDue (now, all);

    Taken taken;
    taken.text.swap (text);
    taken.numLines = numLines;
    taken.numDropped = numDropped;
    numLines = 0;
    numDropped = 0;
    return taken;
}

std::optional<LineQueue::Clock::time_point> LineQueue::getNextDue() const
{
    std::optional<Clock::time_point> next;

    for (const auto& [key, cause] : causes)
        if (cause.unsaid > 0 && (! next.has_value() || cause.windowEnd < *next))
            next = cause.windowEnd;

    return next;
}
