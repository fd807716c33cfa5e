/*
 * Learns from one performance's GOs, once, in the constructor: first each department's cue order,
 * then which cues of other departments followed a cue on every run of it. Candidates for a link
 * come from the first run of a cue and can only shrink with later ones. The lookups afterwards
 * read the finished maps and change nothing.
 */
#include "ReferenceShow.h"

#include <set>

ReferenceShow::ReferenceShow (const std::vector<ShownMessage>& rows)
{
    std::vector<CueGo> gos;

    for (const auto& row : rows)
    {
        if (gos.size() >= maxGos)
            break;

        if (auto go = CueGo::of (row))
            gos.push_back (std::move (*go));
    }

    // The log keeps the order of arrival; times that went backwards (a clock set back)
    // are taken in that order all the same.
    for (const auto& go : gos)
    {
        auto& order = orders[go.key];

        // emplace refuses a cue already placed, so a repeat keeps its first position, and a
        // position is the cue's index in cues.
        if (order.positions.emplace (go.cue, (int) order.cues.size()).second)
            order.cues.push_back (go.cue);
    }

    // For each run of x, what came within the window after it in other departments;
    // a link is what every run had.
    using Cue = std::pair<juce::String, juce::String>;
    std::map<juce::String, MscDepartment> departments;

    for (const auto& go : gos)
        departments.emplace (go.key, go.department);

    struct Seen
    {
        std::map<Cue, juce::int64> delays;  // what held for every run so far, longest delay
        bool first = true;
    };
    std::map<Cue, Seen> seen;

    for (std::size_t i = 0; i < gos.size(); ++i)
    {
        const auto& x = gos[i];
        std::map<Cue, juce::int64> after;

        // The scan stops at the first GO past the window; one whose time went backwards is skipped
        // but does not stop it. emplace keeps the first y of a run: with y at 500 and 1500 ms
        // after x, 500 counts.
        for (auto j = i + 1; j < gos.size() && gos[j].time - x.time <= linkWindowMs; ++j)
            if (gos[j].key != x.key && gos[j].time >= x.time)
                after.emplace (Cue { gos[j].key, gos[j].cue }, gos[j].time - x.time);

        auto& s = seen[{ x.key, x.cue }];

        if (s.first)
        {
            s.delays = std::move (after);
            s.first = false;
            continue;
        }

        // With y at 500 and z at 1200 ms in the first run, and y alone at 800 in the second, z is
        // dropped for good and y stays with 800.
        for (auto it = s.delays.begin(); it != s.delays.end();)
        {
            const auto found = after.find (it->first);

            if (found == after.end())
            {
                it = s.delays.erase (it);
                continue;
            }

            it->second = std::max (it->second, found->second);
            ++it;
        }
    }

    for (const auto& [x, s] : seen)
        for (const auto& [y, delay] : s.delays)
            links[x].push_back ({ departments[y.first], y.first, y.second, delay });
}

std::optional<int> ReferenceShow::findPosition (const juce::String& key, const juce::String& cue) const
{
    const auto order = orders.find (key);

    if (order == orders.end())
        return {};

    const auto position = order->second.positions.find (cue);

    if (position == order->second.positions.end())
        return {};

    return position->second;
}

const std::vector<juce::String>& ReferenceShow::getOrder (const juce::String& key) const
{
    // The result is a reference, so an unknown department needs an empty list that outlives the
    // call.
    static const std::vector<juce::String> none;
    const auto order = orders.find (key);
    return order != orders.end() ? order->second.cues : none;
}

const std::vector<ReferenceShow::Link>& ReferenceShow::getLinks (const juce::String& key, const juce::String& cue) const
{
    static const std::vector<Link> none;
    const auto found = links.find ({ key, cue });
    return found != links.end() ? found->second : none;
}

std::size_t ReferenceShow::getNumLinks() const noexcept
{
    std::size_t count = 0;

    for (const auto& each : links)
        count += each.second.size();

    return count;
}
