/*
 * Keeps one record per named source and turns silences and returns into alerts. Active Sensing
 * works as a timer that activeSensing() renews and advance() finds run out, while gone() and
 * back() carry outright reports. All four share one gone flag, so an absence is told once however
 * it was noticed, and a return is told only for a source that was gone.
 */
#include "InputWatch.h"
#include "MscJson.h"

#include <algorithm>

InputWatch::Source& InputWatch::find (const juce::String& name, juce::int64 time)
{
    if (sources.size() >= maxSources && sources.count (name) == 0)
    {
        // What is gone stays, to be told when it is back; else the longest silent goes.
        const auto oldest = std::min_element (sources.begin(), sources.end(), [] (const auto& a, const auto& b)
        {
            // False sorts before true: a present source last heard at 9000 is removed before a
            // gone one last heard at 1000.
            return std::make_pair (a.second.gone, a.second.lastHeard) < std::make_pair (b.second.gone, b.second.lastHeard);
        });
        sources.erase (oldest);
    }

    auto [it, isNew] = sources.emplace (name, Source());

    // Gives a source first mentioned by gone() a time to name as last heard.
    if (isNew)
        it->second.lastHeard = time;

    return it->second;
}

juce::String InputWatch::formatLastHeard (juce::int64 lastHeard)
{
    return "last heard " + formatTimeOfDay (juce::Time (lastHeard));
}

void InputWatch::heard (const juce::String& name, juce::int64 time)
{
    find (name, time).lastHeard = time;
}

void InputWatch::activeSensing (const juce::String& name, juce::int64 time, std::vector<Alert>& alerts)
{
    auto& source = find (name, time);
    source.lastHeard = time;
    source.lastSensing = time;
    source.sensing = true;

    if (source.gone)
    {
        source.gone = false;
        alerts.push_back ({ Alert::Kind::inputBack, {}, {}, juce::Time (time), name, name + " is back: Active Sensing again" });
    }
}

void InputWatch::gone (const juce::String& name, juce::int64 time, const juce::String& why, std::vector<Alert>& alerts)
{
    auto& source = find (name, time);
    // Ends the timer: after back(), the old lastSensing could otherwise make advance() report the
    // source gone again.
    source.sensing = false;

    if (source.gone)
        return;

    source.gone = true;
    alerts.push_back ({ Alert::Kind::inputGone, {}, {}, juce::Time (time), name,
                        name + " " + why + ", " + formatLastHeard (source.lastHeard) });
}

void InputWatch::back (const juce::String& name, juce::int64 time, std::vector<Alert>& alerts)
{
    auto& source = find (name, time);

    if (! source.gone)
        return;

    source.gone = false;
    alerts.push_back ({ Alert::Kind::inputBack, {}, {}, juce::Time (time), name, name + " is back" });
}

void InputWatch::advance (juce::int64 now, std::vector<Alert>& alerts)
{
    for (auto& [name, source] : sources)
    {
        // Silence of exactly activeSensingMs is still in time; one millisecond more is not. A
        // source that never sent Active Sensing is not timed out here.
        if (! source.sensing || source.gone || now - source.lastSensing <= activeSensingMs)
            continue;

        // Told as the moment it became true, which a late look must not move.
        source.gone = true;
        source.sensing = false;
        alerts.push_back ({ Alert::Kind::inputGone, {}, {}, juce::Time (source.lastSensing + activeSensingMs), name,
                            name + ": Active Sensing stopped, " + formatLastHeard (source.lastHeard) });
    }
}

std::optional<juce::int64> InputWatch::getNextDeadline() const
{
    std::optional<juce::int64> next;

    // Uses the same conditions as advance(), so a deadline given here is one that advance() acts
    // on once the time is beyond it.
    for (const auto& [name, source] : sources)
        if (source.sensing && ! source.gone && (! next.has_value() || source.lastSensing + activeSensingMs < *next))
            next = source.lastSensing + activeSensingMs;

    return next;
}
