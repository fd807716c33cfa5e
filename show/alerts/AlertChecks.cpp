/*
 * Gives every message and every passing of time to the cue, step and input checks in a fixed
 * order. take() lets time reach the arrival first, then notes the source and, for a GO, asks the
 * step check whether the cue check should see it. advance() gathers what fell due, sorted by time.
 */
#include "AlertChecks.h"

#include <algorithm>

AlertChecks::AlertChecks (std::shared_ptr<const ReferenceShow> reference, AlertNames namesToUse)
    : names (namesToUse),
      cues (std::make_unique<CueChecks> (std::move (reference), names)),
      steps (names)
{
}

void AlertChecks::compareWith (std::shared_ptr<const ReferenceShow> reference)
{
    // The new CueChecks knows no places or awaited links, so a department's next GO has no earlier
    // one to be compared with.
    cues = std::make_unique<CueChecks> (std::move (reference), names);
}

void AlertChecks::sort (std::vector<Alert>& alerts)
{
    std::stable_sort (alerts.begin(), alerts.end(), [] (const Alert& a, const Alert& b) { return a.time < b.time; });
}

std::vector<Alert> AlertChecks::take (const ShownMessage& message)
{
    // A link due at 5000 is told as not followed before a GO that arrived at 5200 is taken, which
    // can then count as late.
    auto alerts = advance (message.arrival);
    const auto time = message.arrival.toMilliseconds();

    if (message.source.isNotEmpty())
        inputs.heard (message.source, time);

    if (const auto go = CueGo::of (message))
    {
        std::vector<Alert> more;

        // A second source's copy of a GO is checked once, as its first arrival was.
        if (! steps.take (*go, more))
            cues->take (*go, more);

        sort (more);
        alerts.insert (alerts.end(), more.begin(), more.end());
    }

    return alerts;
}

std::vector<Alert> AlertChecks::advance (juce::Time now)
{
    std::vector<Alert> alerts;
    const auto ms = now.toMilliseconds();
    cues->advance (ms, alerts);
    steps.advance (ms, alerts);
    inputs.advance (ms, alerts);
    sort (alerts);
    return alerts;
}

std::optional<juce::Time> AlertChecks::getNextDeadline() const
{
    std::optional<juce::int64> next;

    for (const auto each : { cues->getNextDeadline(), steps.getNextDeadline(), inputs.getNextDeadline() })
        if (each.has_value() && (! next.has_value() || *each < *next))
            next = each;

    if (! next.has_value())
        return {};

    return juce::Time (*next);
}
