/*
 * Cuts a stream of MIDI bytes into whole messages, one byte at a time. Status bytes begin or end a
 * message and data bytes fill it; sysex gathers in a vector, shorter messages in a small array.
 * The callback gets a pointer into this storage, so the bytes are good only during the call.
 */
#include "MidiFramer.h"

namespace
{
    // How many data bytes follow a status byte other than F0, F7 and real-time ones.
    int getNumDataBytes (juce::uint8 status)
    {
        if (status < 0xf0)
            return (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;

        switch (status)
        {
            case 0xf1: case 0xf3:   return 1;
            case 0xf2:              return 2;
            default:                return 0;
        }
    }
}

MidiFramer::MidiFramer (std::function<void (const juce::uint8*, int)> messageReceived)
    : onMessage (std::move (messageReceived))
{
}

void MidiFramer::push (juce::uint8 byte)
{
    if (byte >= 0xf8)
        deliver (&byte, 1); // real-time bytes may come anywhere, and interrupt nothing
    else if (byte >= 0x80)
        pushStatus (byte);
    else
        pushData (byte);
}

void MidiFramer::pushStatus (juce::uint8 byte)
{
    if (byte == 0xf7)
    {
        if (inSysex)
        {
            // An overlong sysex is counted here, at its F7; one cut off before that counts as
            // unfinished instead.
            if (tooLong)
            {
                ++numTooLong;
            }
            else
            {
                sysex.push_back (byte);
                deliver (sysex.data(), (int) sysex.size());
            }
        }

        inSysex = false;
        numPending = 0;
        runningStatus = false;
        return;
    }

    if (inSysex)
        endUnfinished();

    numPending = 0;
    runningStatus = false;

    if (byte == 0xf0)
    {
        inSysex = true;
        tooLong = false;
        sysex.clear();
        sysex.push_back (byte);
        return;
    }

    numNeeded = getNumDataBytes (byte);

    if (numNeeded == 0)
    {
        deliver (&byte, 1);
        return;
    }

    pending[0] = byte;
    numPending = 1;
    // Only channel messages set running status, so data bytes after a completed F1, F2 or F3
    // message are dropped.
    runningStatus = byte < 0xf0;
}

void MidiFramer::pushData (juce::uint8 byte)
{
    if (inSysex)
    {
        if (tooLong)
            return;

        // Leaves room for the closing F7: were the limit 10, a ninth byte would still be stored
        // and a tenth data byte refused.
        if (sysex.size() + 1 >= maxMessageSize)
        {
            tooLong = true;
            sysex.clear();
            sysex.shrink_to_fit();
            return;
        }

        sysex.push_back (byte);
        return;
    }

    if (numPending == 0)
    {
        if (! runningStatus)
            return;

        numPending = 1; // pending[0] still holds the running status
    }

    pending[numPending++] = byte;

    // After 90 3C 64, the bytes 3E 64 alone deliver 90 3E 64, because pending[0] is kept.
    if (numPending == numNeeded + 1)
    {
        deliver (pending, numPending);
        numPending = 0;
    }
}

void MidiFramer::finish()
{
    if (inSysex)
        endUnfinished();

    // A short message still lacking data bytes is dropped without being counted.
    numPending = 0;
    runningStatus = false;
}

void MidiFramer::endUnfinished()
{
    ++numUnfinished;
    inSysex = false;
    tooLong = false;
    sysex.clear();
}
