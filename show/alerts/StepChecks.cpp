#include "StepChecks.h"

#include <algorithm>

StepChecks::StepChecks (AlertNames namesToUse) : names (std::move (namesToUse))
{
}

bool StepChecks::take (const CueGo& go, std::vector<Alert>& alerts)
{
    if (departments.size() >= maxDepartments && departments.count (go.key) == 0)
        departments.erase (std::min_element (departments.begin(), departments.end(),
                                             [] (const auto& a, const auto& b) { return a.second.lastTime < b.second.lastTime; }));

    auto& d = departments[go.key];
    d.department = go.department;
    d.lastTime = go.time;

    auto known = d.sources.find (go.source);

    if (known == d.sources.end())
    {
        // Sources beyond the bound are not compared; their GOs still count as copies.
        if (d.sources.size() >= maxSourcesPerDepartment)
            return std::any_of (d.gos.begin(), d.gos.end(), [&go] (const Go& g) { return g.cue == go.cue; });

        known = d.sources.emplace (go.source, SourceState()).first;
    }

    auto& source = known->second;
    const auto isRepeat = source.cue == go.cue && go.time - source.time <= repeatWindowMs;
    source.cue = go.cue;
    source.time = go.time;

    if (isRepeat)
        return false;

    // Another source's GO of this cue that this one has not sent: this one is its copy,
    // late or not. A source that GO did not await (one not heard yet) matches it within
    // the window.
    const auto match = std::find_if (d.gos.begin(), d.gos.end(), [&go] (const Go& g)
    {
        return g.cue == go.cue && g.sent.count (go.source) == 0
            && (g.awaited.count (go.source) != 0 || g.missed.count (go.source) != 0 || g.said.count (go.source) != 0
                || go.time - g.time <= matchWindowMs);
    });

    if (match != d.gos.end())
    {
        match->sent.insert (go.source);
        match->awaited.erase (go.source);
        match->missed.erase (go.source);
        match->said.erase (go.source);

        // What this source had not matched before it, it will not: it is missed.
        for (auto it = d.gos.begin(); it != match; ++it)
            if (it->awaited.erase (go.source) != 0)
                it->missed.insert (go.source);

        checkInStep (d, go.key, go.time, alerts);
        return true;
    }

    Go entry;
    entry.cue = go.cue;
    entry.time = go.time;
    entry.sent.insert (go.source);

    for (const auto& [name, state] : d.sources)
        if (name != go.source)
            entry.awaited.insert (name);

    if (d.gos.size() >= maxGosPerDepartment)
        d.gos.pop_front();

    d.gos.push_back (std::move (entry));
    return false;
}

void StepChecks::checkInStep (Department& d, const juce::String& key, juce::int64 now, std::vector<Alert>& alerts)
{
    // Missed GOs are said first, in order: behind once, until in step again.
    for (auto& g : d.gos)
    {
        for (const auto& name : g.missed)
        {
            auto& state = d.sources[name];

            if (! state.behind)
            {
                state.behind = true;
                alerts.push_back ({ Alert::Kind::behind, key, g.cue, juce::Time (now), name,
                                    names.of (d.department) + " backup (" + name + ") behind at " + g.cue });
            }

            g.said.insert (name);
        }

        g.missed.clear();
    }

    if (d.gos.empty())
        return;

    // In step: on the department's latest GO, and nothing of the others awaited.
    const auto& latest = d.gos.back();

    for (auto& [name, state] : d.sources)
    {
        if (! state.behind || latest.sent.count (name) == 0)
            continue;

        const auto stillAwaited = std::any_of (d.gos.begin(), d.gos.end(), [&name = name] (const Go& g) { return g.awaited.count (name) != 0; });

        if (stillAwaited)
            continue;

        state.behind = false;
        alerts.push_back ({ Alert::Kind::inStep, key, latest.cue, juce::Time (now), name,
                            names.of (d.department) + " backup (" + name + ") in step again at " + latest.cue });
    }
}

void StepChecks::advance (juce::int64 now, std::vector<Alert>& alerts)
{
    for (auto& [key, d] : departments)
    {
        auto changed = false;

        for (auto& g : d.gos)
        {
            if (g.awaited.empty() || now - g.time <= matchWindowMs)
                continue;

            g.missed.insert (g.awaited.begin(), g.awaited.end());
            g.awaited.clear();
            changed = true;
        }

        if (changed)
            checkInStep (d, key, now, alerts);

        while (! d.gos.empty() && d.gos.front().awaited.empty() && now - d.gos.front().time > keepMs)
            d.gos.pop_front();
    }
}

std::optional<juce::int64> StepChecks::getNextDeadline() const
{
    std::optional<juce::int64> next;

    for (const auto& [key, d] : departments)
        for (const auto& g : d.gos)
            if (! g.awaited.empty() && (! next.has_value() || g.time + matchWindowMs < *next))
                next = g.time + matchWindowMs;

    return next;
}
