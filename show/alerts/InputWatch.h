#pragma once

#include "Alert.h"

#include <map>

/** The inputs that fell silent and came back: a MIDI input unplugged, a network MIDI
    participant that left or fell silent, an Active Sensing stream that stopped (none
    for more than activeSensingMs), each with when the source was last heard.

    Fed as the cue checks are: what was heard, what the inputs said, and the time.
*/
class InputWatch
{
public:
    /** A device that sends Active Sensing sends it at least every 300 ms; a little more
        than that is allowed before it is taken as stopped. */
    static constexpr juce::int64 activeSensingMs = 330;

    static constexpr std::size_t maxSources = 512;

    /** A message from a source: when it was last heard. */
    void heard (const juce::String& source, juce::int64 time);

    /** An Active Sensing byte (FE) from a source: from now on, its silence is watched. */
    void activeSensing (const juce::String& source, juce::int64 time, std::vector<Alert>& alerts);

    /** The input said it has gone: why is what happened ("unplugged", "left"). */
    void gone (const juce::String& source, juce::int64 time, const juce::String& why, std::vector<Alert>& alerts);

    /** The input said it is back. */
    void back (const juce::String& source, juce::int64 time, std::vector<Alert>& alerts);

    void advance (juce::int64 now, std::vector<Alert>& alerts);

    std::optional<juce::int64> getNextDeadline() const;

private:
    struct Source
    {
        juce::int64 lastHeard = 0, lastSensing = 0;
        bool sensing = false, gone = false;
    };

    Source& find (const juce::String& source, juce::int64 time);
    static juce::String formatLastHeard (juce::int64 lastHeard);

    std::map<juce::String, Source> sources;
};
