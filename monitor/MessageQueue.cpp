#include "MessageQueue.h"

MessageQueue::MessageQueue()
{
    // Every slot exists before the first push, so the writer only ever assigns
    // into storage that the reader may be copying from, never moves it.
    slots.resize (numSlots);
}

bool MessageQueue::push (const juce::MidiMessage& message, const juce::String& source)
{
    const auto scope = midiFifo.write (1);

    if (scope.blockSize1 == 0)
        return false;

    auto& slot = slots[(size_t) scope.startIndex1];
    slot.message = message;
    slot.source = source;
    return true;
}

MessageQueue::Arrival MessageQueue::pop()
{
    jassert (getNumReady() > 0);

    // The slot is released only when the scope ends, after the copy is complete.
    const auto scope = midiFifo.read (1);
    return slots[(size_t) scope.startIndex1];
}
