#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Hands complete MIDI messages from the MIDI thread to the message thread.

    One writer and one reader, no lock: the slots are built once, and the read and
    write positions live in an AbstractFifo. Of the 1024 slots at most 1023 hold
    pending messages; a push into a full queue drops the incoming message. Each
    message carries its source: the name of its input, or the address of its sender.
*/
class MessageQueue
{
public:
    static constexpr int numSlots = 1024;

    struct Arrival
    {
        juce::MidiMessage message;
        juce::String source;
    };

    MessageQueue();

    /** Called on the MIDI thread only. Returns false when the queue was full and the
        message was dropped. The source is shared, not copied: the input's name is
        handed over without an allocation. */
    bool push (const juce::MidiMessage& message, const juce::String& source = {});

    // Called on the message thread only.
    int getNumReady() const noexcept        { return midiFifo.getNumReady(); }

    /** Called on the message thread only, and only while getNumReady() is above 0. */
    Arrival pop();

private:
    juce::AbstractFifo midiFifo { numSlots };
    std::vector<Arrival> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageQueue)
};
