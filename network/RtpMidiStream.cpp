#include "RtpMidiStream.h"
#include "HandedOn.h"

namespace
{
    constexpr std::size_t rtpHeaderSize = 12;

    struct Reader
    {
        const juce::uint8* data;
        std::size_t position, end;

        bool atEnd() const noexcept     { return position >= end; }
        juce::uint8 peek() const        { return data[position]; }
        juce::uint8 next()              { return data[position++]; }
    };

    // The data bytes that follow a status byte; -1 for System Exclusive.
    int getNumDataBytes (juce::uint8 status)
    {
        switch (status & 0xf0)
        {
            case 0xc0:
            case 0xd0:  return 1;
            case 0xf0:  break;
            default:    return 2;
        }

        switch (status)
        {
            case 0xf0:  return -1;
            case 0xf1:
            case 0xf3:  return 1;
            case 0xf2:  return 2;
            default:    return 0;
        }
    }

    bool isRealtime (juce::uint8 byte)  { return byte >= 0xf8; }

    // What reading a packet's MIDI list changes, applied only once the whole list is read.
    struct ListState
    {
        std::vector<juce::uint8> sysEx;
        bool sysExOpen;

        // The rest of a message already counted as broken, skipped to its end.
        bool sysExDropped;

        std::vector<std::vector<juce::uint8>> complete;
        int numBroken = 0, numTooLong = 0;
    };

    bool readDelta (Reader& in)
    {
        for (int i = 0; i < 4; ++i)
        {
            if (in.atEnd())
                return false;

            if ((in.next() & 0x80) == 0)
                return true;
        }

        return false;   // a delta time of more than four bytes
    }

    // One System Exclusive command, from its first byte (F0, or F7 for a segment that
    // goes on) to its last (F7 at the end, F0 where it goes on, F4 to cancel).
    bool readSysEx (Reader& in, ListState& state)
    {
        const auto first = in.next();
        const auto continues = first == 0xf7;

        if (! continues)
        {
            // A new message before the last one ended: the last one is broken.
            if (state.sysExOpen)
                ++state.numBroken;

            state.sysEx = { 0xf0 };
            state.sysExOpen = true;
            state.sysExDropped = false;
        }
        else if (! state.sysExOpen)
        {
            // Its start was lost: what follows is read and dropped, and counted once.
            if (! state.sysExDropped)
                ++state.numBroken;

            state.sysEx.clear();
            state.sysExDropped = true;
        }

        const auto wanted = state.sysExOpen;

        while (! in.atEnd())
        {
            const auto byte = in.next();

            if (isRealtime (byte))
                continue;

            if (byte < 0x80)
            {
                if (wanted && state.sysEx.size() < RtpMidiStream::maxSysExSize)
                    state.sysEx.push_back (byte);

                continue;
            }

            if (byte == 0xf0)               // first or middle segment: more to come
                return true;

            if (byte == 0xf7)               // the end
            {
                // One longer than the limit is dropped, as it was cut short here; one
                // that is not handed on goes no further, not even as a copy.
                if (wanted && state.sysEx.size() < RtpMidiStream::maxSysExSize)
                {
                    state.sysEx.push_back (0xf7);

                    if (isHandedOn (state.sysEx.data(), (int) state.sysEx.size()))
                        state.complete.push_back (std::move (state.sysEx));
                }
                else if (wanted && isHandedOn (state.sysEx.data(), (int) state.sysEx.size()))
                {
                    ++state.numTooLong;
                }

                state.sysEx.clear();
                state.sysExOpen = false;
                state.sysExDropped = false;
                return true;
            }

            if (byte == 0xf4)               // cancelled
            {
                state.sysEx.clear();
                state.sysExOpen = false;
                state.sysExDropped = false;
                return true;
            }

            return false;                   // another status byte inside the message
        }

        return false;                       // the list ended inside the command
    }

    bool readList (Reader in, bool firstHasDelta, ListState& state)
    {
        // Running status never crosses a packet.
        juce::uint8 runningStatus = 0;
        auto first = true;

        while (! in.atEnd())
        {
            if ((! first || firstHasDelta) && ! readDelta (in))
                return false;

            first = false;

            if (in.atEnd())
                return false;

            auto status = in.peek();

            if (status == 0xf0 || status == 0xf7)
            {
                if (! readSysEx (in, state))
                    return false;

                runningStatus = 0;
                continue;
            }

            if (status >= 0x80)
                in.next();
            else if (runningStatus != 0)
                status = runningStatus;
            else
                return false;               // data with no status to run on

            const auto numData = getNumDataBytes (status);
            juce::uint8 command[3] { status };

            for (int i = 0; i < numData; ++i)
                if (in.atEnd() || (command[1 + i] = in.next()) >= 0x80)
                    return false;

            // A short message that is handed on (a quarter frame) goes as it came.
            if (isHandedOn (command, 1 + numData))
                state.complete.emplace_back (command, command + 1 + numData);

            if (status < 0xf0)
                runningStatus = status;
            else if (! isRealtime (status))
                runningStatus = 0;
        }

        return true;
    }
}

RtpMidiStream::Outcome RtpMidiStream::receive (const juce::uint8* packet, std::size_t size, const Handler& handle)
{
    Outcome outcome;
    outcome.malformed = true;

    // The RTP header: version 2; CSRCs, an extension and padding are honoured.
    if (size < rtpHeaderSize || (packet[0] >> 6) != 2)
        return outcome;

    auto position = rtpHeaderSize + 4 * (std::size_t) (packet[0] & 0x0f);
    auto end = size;

    if ((packet[0] & 0x10) != 0)
    {
        if (position + 4 > end)
            return outcome;

        position += 4 + 4 * (std::size_t) ((packet[position + 2] << 8) | packet[position + 3]);
    }

    if ((packet[0] & 0x20) != 0)
    {
        const auto padding = (std::size_t) packet[size - 1];

        if (padding == 0 || padding > end)
            return outcome;

        end -= padding;
    }

    if (position >= end)
        return outcome;

    // The command section's header: one byte, or two for a long list.
    const auto flags = packet[position++];
    auto length = (std::size_t) (flags & 0x0f);

    if ((flags & 0x80) != 0)
    {
        if (position >= end)
            return outcome;

        length = (length << 8) | packet[position++];
    }

    // What follows the list (the journal) is skipped.
    if (position + length > end)
        return outcome;

    // Old: a duplicate, or at most oldWindow behind the newest. Anything else is ahead,
    // however far: a participant that restarted with its SSRC starts anywhere.
    const auto sequence = (std::uint16_t) ((packet[2] << 8) | packet[3]);
    const auto step = lastSequence.has_value() ? (int) (std::uint16_t) (sequence - *lastSequence) : 1;
    const auto isOld = step == 0 || step >= 65536 - oldWindow;

    // A message whose middle may have been lost is no message: the list is read afresh.
    auto state = ! isOld && step > 1 && sysExOpen ? ListState { {}, false, true, {}, 1 }
                                                  : ListState { sysEx, sysExOpen, sysExDropped, {}, 0 };

    if (! readList ({ packet, position, position + length }, (flags & 0x20) != 0, state))
        return outcome;

    outcome.malformed = false;

    if (isOld)
    {
        outcome.old = true;
        return outcome;
    }

    outcome.numLost = step - 1;
    lastSequence = sequence;

    sysEx = std::move (state.sysEx);
    sysExOpen = state.sysExOpen;
    sysExDropped = state.sysExDropped;
    outcome.numBroken = state.numBroken;
    outcome.numTooLong = state.numTooLong;

    for (const auto& message : state.complete)
        handle (message.data(), (int) message.size());

    return outcome;
}

void RtpMidiStream::reset()
{
    lastSequence.reset();
    sysEx.clear();
    sysExOpen = false;
    sysExDropped = false;
}
