#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Hands complete MIDI messages from the MIDI thread to the message thread.

    One writer and one reader, no lock: the slots are built once, and the read and
    write positions live in an AbstractFifo. Of the 1024 slots at most 1023 hold
    pending messages; a push into a full queue drops the incoming message.
*/
class MessageQueue
{
public:
    static constexpr int numSlots = 1024;

    MessageQueue();

    /** Called on the MIDI thread only. Returns false when the queue was full and the
        message was dropped. */
    bool push (const juce::MidiMessage& message);

    // Called on the message thread only.
    int getNumReady() const noexcept        { return midiFifo.getNumReady(); }

    /** Called on the message thread only, and only while getNumReady() is above 0. */
    juce::MidiMessage pop();

private:
    juce::AbstractFifo midiFifo { numSlots };
    juce::Array<juce::MidiMessage> midiBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageQueue)
};
