#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Splits a MIDI byte stream into complete messages, as a MIDI 1.0 receiver does.

    Channel messages may use running status. A System Exclusive message runs from F0 to
    F7; real-time bytes (F8 to FF) inside it are delivered on their own and dropped
    from it, and any other status byte ends it unfinished and is then taken as itself.
    Data without a status is ignored. A System Exclusive message longer than
    maxMessageSize is not kept, only counted, so memory stays bounded whatever the input.
*/
class MidiFramer
{
public:
    static constexpr size_t maxMessageSize = 65536;

    explicit MidiFramer (std::function<void (const juce::uint8* data, int size)> messageReceived);

    void push (juce::uint8 byte);

    /** The end of the input: a System Exclusive message still open is unfinished. */
    void finish();

    int getNumUnfinished() const noexcept   { return numUnfinished; }
    int getNumTooLong() const noexcept      { return numTooLong; }

private:
    void pushStatus (juce::uint8 byte);
    void pushData (juce::uint8 byte);
    void endUnfinished();
    void deliver (const juce::uint8* data, int size)    { onMessage (data, size); }

    std::function<void (const juce::uint8*, int)> onMessage;

    std::vector<juce::uint8> sysex;
    bool inSysex = false, tooLong = false;

    // A message other than System Exclusive that waits for its data bytes. The status
    // of a channel message stays for the next one (running status).
    juce::uint8 pending[3] {};
    int numPending = 0, numNeeded = 0;
    bool runningStatus = false;

    int numUnfinished = 0, numTooLong = 0;
};
