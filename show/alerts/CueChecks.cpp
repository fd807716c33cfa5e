#include "CueChecks.h"

#include <algorithm>

namespace
{
    juce::String formatSeconds (juce::int64 ms)
    {
        return juce::String ((double) ms / 1000.0, 1) + " s";
    }

    // The cues between two positions, as a stage manager reads them: a few, then how many.
    juce::String listCues (const std::vector<juce::String>& order, int from, int to)
    {
        constexpr int maxNamed = 5;
        juce::StringArray named;

        for (auto i = from; i < to && named.size() < maxNamed; ++i)
            named.add (order[(std::size_t) i]);

        const auto count = to - from;
        return named.joinIntoString (", ") + (count > maxNamed ? ", ... (" + juce::String (count) + " cues)" : juce::String());
    }
}

CueChecks::CueChecks (std::shared_ptr<const ReferenceShow> referenceToUse, AlertNames namesToUse)
    : reference (referenceToUse != nullptr ? std::move (referenceToUse) : std::make_shared<const ReferenceShow>()),
      names (std::move (namesToUse))
{
}

Alert CueChecks::make (Alert::Kind kind, const CueGo& go, juce::String text) const
{
    return { kind, go.key, go.cue, juce::Time (go.time), go.source, std::move (text) };
}

void CueChecks::take (const CueGo& go, std::vector<Alert>& alerts)
{
    if (reference->isEmpty())
        return;

    // A department beyond the bound is checked as one never seen: its first GO starts it.
    if (departments.size() >= maxDepartments && departments.count (go.key) == 0)
        departments.erase (std::min_element (departments.begin(), departments.end(),
                                             [] (const auto& a, const auto& b) { return a.second.time < b.second.time; }));

    const auto existed = departments.count (go.key) != 0;
    auto& state = departments[go.key];
    const auto before = existed ? std::optional<Department> (state) : std::nullopt;

    checkFollowed (go, alerts);
    checkOrder (go, state, alerts);
    await (go, before.has_value() ? &*before : nullptr);

    state.cue = go.cue;
    state.time = go.time;
}

void CueChecks::checkOrder (const CueGo& go, Department& state, std::vector<Alert>& alerts)
{
    const auto position = reference->findPosition (go.key, go.cue);
    const auto name = names.of (go.department);

    if (! position.has_value())
    {
        // Said once a cue, and quietly: it may be a change to the show. The department's
        // place stays where the reference knew it, so that the next cue is no skip.
        if (unknownSaid.size() < maxUnknownSaid && unknownSaid.emplace (go.key, go.cue).second)
            alerts.push_back (make (Alert::Kind::notInReference, go,
                                    reference->hasDepartment (go.key) ? name + " " + go.cue + " is not in the reference"
                                                                      : name + " " + go.cue + ": the reference has no such department"));
        return;
    }

    // The first GO of the night has nothing to be compared with; a GO sent again is the
    // same cue.
    if (state.position.has_value() && go.cue != state.cue)
    {
        const auto& order = reference->getOrder (go.key);
        const auto from = *state.position;

        if (*position > from + 1)
        {
            auto alert = make (Alert::Kind::skipped, go, name + " skipped " + listCues (order, from + 1, *position)
                                                         + ": " + order[(std::size_t) from] + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) + go.cue);
            alert.cue = order[(std::size_t) from + 1];
            alerts.push_back (std::move (alert));
        }
        else if (*position < from)
        {
            alerts.push_back (make (Alert::Kind::back, go, name + " back to " + go.cue + " from " + order[(std::size_t) from]));
        }
    }

    state.position = position;
}

void CueChecks::checkFollowed (const CueGo& go, std::vector<Alert>& alerts)
{
    const auto matches = [&go] (const Awaited& a) { return a.yKey == go.key && a.yCue == go.cue; };
    awaited.erase (std::remove_if (awaited.begin(), awaited.end(), matches), awaited.end());

    // The oldest that did not follow in time is the one this one follows, late.
    const auto late = std::find_if (overdue.begin(), overdue.end(), matches);

    if (late == overdue.end())
        return;

    const auto after = go.time - late->xTime;
    alerts.push_back (make (Alert::Kind::followedLate, go,
                            names.of (go.department) + " " + go.cue + " followed " + names.of (late->xDepartment) + " " + late->xCue
                            + " " + formatSeconds (after - late->delayMs) + " late (after " + formatSeconds (after)
                            + ", " + formatSeconds (late->delayMs) + " in the reference)"));
    overdue.erase (late);
}

void CueChecks::await (const CueGo& go, const Department* before)
{
    for (const auto& link : reference->getLinks (go.key, go.cue))
    {
        // Awaited once: a GO sent twice (or by two sources) awaits one cue.
        if (std::any_of (awaited.begin(), awaited.end(), [&link] (const Awaited& a) { return a.yKey == link.key && a.yCue == link.cue; }))
            continue;

        // A GO sent again after its linked cue had already followed (within the window
        // of a link) is the same run: nothing more is awaited.
        const auto y = departments.find (link.key);

        if (before != nullptr && before->cue == go.cue && y != departments.end() && y->second.cue == link.cue
            && y->second.time >= before->time && go.time - y->second.time <= ReferenceShow::linkWindowMs)
            continue;

        if (awaited.size() >= maxAwaited)
            awaited.pop_front();

        awaited.push_back ({ go.department, link.department, go.key, go.cue, link.key, link.cue,
                             go.time, link.delayMs, go.time + link.delayMs + followSlackMs });
    }
}

void CueChecks::advance (juce::int64 now, std::vector<Alert>& alerts)
{
    // Awaited in order of their GOs; deadlines differ by their delays, so each is looked at.
    for (auto it = awaited.begin(); it != awaited.end();)
    {
        if (now <= it->deadline)
        {
            ++it;
            continue;
        }

        alerts.push_back ({ Alert::Kind::notFollowed, it->yKey, it->yCue, juce::Time (it->deadline), {},
                            names.of (it->yDepartment) + " " + it->yCue + " did not follow " + names.of (it->xDepartment) + " " + it->xCue });

        if (overdue.size() >= maxOverdue)
            overdue.pop_front();

        overdue.push_back (*it);
        it = awaited.erase (it);
    }

    while (! overdue.empty() && now - overdue.front().deadline > lateWindowMs)
        overdue.pop_front();
}

std::optional<juce::int64> CueChecks::getNextDeadline() const
{
    std::optional<juce::int64> next;

    for (const auto& a : awaited)
        if (! next.has_value() || a.deadline < *next)
            next = a.deadline;

    return next;
}
