#pragma once

#include "Publisher.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** What the monitor shows in one tick, on its way to the publisher: each message with
    the time of day it arrived at, told by its MIDI stamp, and its source; handed on in
    one batch, so that a tick makes one write to the log and one to each viewer. It owns
    the publisher; without one, it keeps nothing. */
class TickBatch
{
public:
    explicit TickBatch (std::unique_ptr<Publisher> publisher);

    /** A message shown in this tick, stamped with the timecode at its arrival. */
    void add (const MscInfo& msc, const juce::MidiMessage& message, const juce::String& source);

    /** Hands this tick's messages to the publisher. */
    void handOver();

    Publisher* getPublisher() const noexcept     { return publisher.get(); }

    /** The time of day of a stamp in seconds of the millisecond counter (as JUCE's MIDI
        inputs stamp), given the counter and the time of day now. A stamp on some other
        clock, or more than 10 s old, is taken as now. */
    static juce::Time getArrivalTime (double stampSeconds, double counterMsNow, juce::Time now);

private:
    std::unique_ptr<Publisher> publisher;
    std::vector<ShownMessage> batch;
};
