/*
 * Keeps one shared stamp per source name in a map under a lock, so a thread that holds its stamp
 * can write to it without the lock while readAll() collects the times.
 */
#include "ActiveSensing.h"

#include <algorithm>

std::shared_ptr<ActiveSensingBoard::Stamp> ActiveSensingBoard::getStamp (const juce::String& source)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto found = stamps.find (source); found != stamps.end())
        return found->second;

    // The one left stamps a stamp nobody reads, which costs nothing.
    if (stamps.size() >= maxSources)
        stamps.erase (std::min_element (stamps.begin(), stamps.end(), [] (const auto& a, const auto& b)
        {
            // A stamp not yet heard reads 0, so it counts as the oldest.
            return a.second->getLastHeard() < b.second->getLastHeard();
        }));

    return stamps[source] = std::make_shared<Stamp>();
}

std::vector<ActiveSensingBoard::Heard> ActiveSensingBoard::readAll() const
{
    std::vector<Heard> all;
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& [source, stamp] : stamps)
        if (const auto last = stamp->getLastHeard(); last != 0)
            all.push_back ({ source, last });

    return all;
}
