#include "MessageQueue.h"

MessageQueue::MessageQueue()
{
    // Every slot exists before the first push, so the writer only ever assigns
    // into storage that the reader may be copying from, never moves it.
    midiBuffer.resize (numSlots);
}

bool MessageQueue::push (const juce::MidiMessage& message)
{
    const auto scope = midiFifo.write (1);

    if (scope.blockSize1 == 0)
        return false;

    midiBuffer.getReference (scope.startIndex1) = message;
    return true;
}

juce::MidiMessage MessageQueue::pop()
{
    jassert (getNumReady() > 0);

    // The slot is released only when the scope ends, after the copy is complete.
    const auto scope = midiFifo.read (1);
    return midiBuffer.getReference (scope.startIndex1);
}
