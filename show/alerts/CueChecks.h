#pragma once

#include "Alert.h"
#include "AlertNames.h"
#include "ReferenceShow.h"

#include <deque>
#include <memory>
#include <set>

/** Tonight's GOs against the reference: skipped and back, the links that did not
    follow (and that followed late), and cues the reference never had.

    Fed GOs in order of arrival, and the time (advance()) in between, so that a link's
    deadline passes when it does; the caller advances to each GO's arrival before it
    takes it. No threads, no clock of its own.
*/
class CueChecks
{
public:
    /** A linked cue is awaited for the delay seen plus this. */
    static constexpr juce::int64 followSlackMs = 1000;

    /** A linked cue that did not follow is still told of as late for this long. */
    static constexpr juce::int64 lateWindowMs = 10 * 60 * 1000;

    /** Bounds on what is awaited and remembered: a flood of GOs or of unknown cues
        costs no more than this. */
    static constexpr std::size_t maxAwaited = 4096;
    static constexpr std::size_t maxOverdue = 256;
    static constexpr std::size_t maxDepartments = 512;
    static constexpr std::size_t maxUnknownSaid = 4096;

    CueChecks (std::shared_ptr<const ReferenceShow> reference, AlertNames names);

    void take (const CueGo& go, std::vector<Alert>& alerts);

    /** Says what is overdue at now. */
    void advance (juce::int64 now, std::vector<Alert>& alerts);

    /** When the next deadline passes; nothing where none is awaited. */
    std::optional<juce::int64> getNextDeadline() const;

private:
    struct Department
    {
        juce::String cue;
        std::optional<int> position;    // of the last cue the reference knows
        juce::int64 time = 0;           // of the last GO
    };

    struct Awaited
    {
        MscDepartment xDepartment, yDepartment;
        juce::String xKey, xCue, yKey, yCue;
        juce::int64 xTime = 0, delayMs = 0, deadline = 0;
    };

    void checkOrder (const CueGo& go, Department& state, std::vector<Alert>& alerts);
    void checkFollowed (const CueGo& go, std::vector<Alert>& alerts);
    void await (const CueGo& go, const Department* before);
    Alert make (Alert::Kind kind, const CueGo& go, juce::String text) const;

    const std::shared_ptr<const ReferenceShow> reference;
    const AlertNames names;
    std::map<juce::String, Department> departments;
    std::deque<Awaited> awaited, overdue;
    std::set<std::pair<juce::String, juce::String>> unknownSaid;
};
