#pragma once

#include "Alert.h"
#include "AlertNames.h"
#include "CueGo.h"

#include <deque>
#include <map>
#include <set>

/** One department's GOs from two sources or more (a main and a backup show machine,
    two consoles, two inputs): a source that has not matched another's GO within
    matchWindow is behind at that cue, and in step again once it is on the
    department's latest GO.

    A department's sources are those it has heard a GO from; a GO expects the sources
    known when it came. A source that sends the same cue again within repeatWindow has
    sent it twice, which another need not match. Fed as CueChecks is.
*/
class StepChecks
{
public:
    static constexpr juce::int64 matchWindowMs = 1000;
    static constexpr juce::int64 repeatWindowMs = 2000;

    /** How long a GO waits for a late match, which then counts as catching up. */
    static constexpr juce::int64 keepMs = 60 * 1000;

    static constexpr std::size_t maxSourcesPerDepartment = 8;
    static constexpr std::size_t maxGosPerDepartment = 256;
    static constexpr std::size_t maxDepartments = 512;

    explicit StepChecks (AlertNames names);

    /** Takes a GO; returns true where it is another source's copy of a GO already taken,
        which the cue checks have seen. */
    bool take (const CueGo& go, std::vector<Alert>& alerts);

    void advance (juce::int64 now, std::vector<Alert>& alerts);

    std::optional<juce::int64> getNextDeadline() const;

private:
    struct Go
    {
        juce::String cue;
        juce::int64 time = 0;
        std::set<juce::String> sent, awaited, missed, said;   // said: missed, and told
    };

    struct SourceState
    {
        juce::String cue;
        juce::int64 time = 0;
        bool behind = false;
    };

    struct Department
    {
        MscDepartment department;
        std::map<juce::String, SourceState> sources;
        std::deque<Go> gos;
        juce::int64 lastTime = 0;
    };

    void checkInStep (Department& d, const juce::String& key, juce::int64 now, std::vector<Alert>& alerts);

    const AlertNames names;
    std::map<juce::String, Department> departments;
};
