#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>

/** Hands complete MIDI messages from the inputs' threads to the message thread, each
    source with a fair share of the room.

    Each source (a MIDI input, the UDP receiver, a session's participant) writes into a
    lane of its own, claimed for it and released when it goes: one writer and one reader
    a lane, no lock. A lane holds at most laneSlots messages and laneBytes of their
    bytes; its first laneReserve bytes are its own, and beyond them it borrows from
    sharedBytes, which all lanes share. So a source that floods loses its own newest
    messages and never takes the place of another's: a quiet source always has its
    reserve. In all the queue holds at most numLanes * laneReserve + sharedBytes bytes.

    Every message that a lane turned away, and every one that its writer says it lost
    before the queue (too long, broken), is counted, and takeDrops() reports the counts
    with the lane's label.
*/
class MessageQueue
{
public:
    static constexpr int numLanes = 64;
    static constexpr int laneSlots = 1024;
    static constexpr int laneBytes = 256 * 1024;
    static constexpr int laneReserve = 32 * 1024;
    static constexpr int sharedBytes = 4 * 1024 * 1024;

    struct Arrival
    {
        juce::MidiMessage message;
        juce::String source;
    };

    MessageQueue();

    /** Any thread. A lane for one source, labelled for the counts of its drops ("UDP port
        6004", a participant's name); -1 where every lane is taken. The thread that pushes
        into it from now on must be one at a time, and done before release(). */
    int claim (const juce::String& label);

    /** Called by the lane's writer after its last push. What the lane holds is still
        handed on and its drops reported; then the lane is free for another source. */
    void release (int lane);

    /** Called by the lane's writer. Returns false, and counts the message, when the lane
        has no room for it. The source is shared, not copied. */
    bool push (int lane, const juce::MidiMessage& message, const juce::String& source);

    /** Called by the lane's writer: messages of its source lost on their way here. */
    void countDropped (int lane, int numDropped);

    /** Whether the lane has nothing waiting: its writer may give it up for another. */
    bool isEmpty (int lane) const;

    // Called on the message thread only.
    int getNumReady() const;

    using Handler = std::function<void (const Arrival&)>;

    /** Called on the message thread only. Hands each message that was waiting when the
        call began to handle: lanes merged by time stamp, each lane in its order. What
        arrives meanwhile waits for the next call, so that a flood never holds it up. */
    void takeArrivals (const Handler& handle);

    using DropHandler = std::function<void (const juce::String& label, int numDropped)>;

    /** Called on the message thread only. Each lane's drops since the last call. */
    void takeDrops (const DropHandler& handle);

private:
    enum State { unused, claiming, active, released };

    struct Slot
    {
        Arrival arrival;
        int sharedCharge = 0;
    };

    struct Lane
    {
        juce::AbstractFifo fifo { laneSlots + 1 };
        std::vector<Slot> slots;
        std::atomic<int> state { unused };
        std::atomic<int> bytes { 0 };
        std::atomic<int> numDropped { 0 };
        juce::String label;         // written only while claiming
    };

    bool takeShared (int amount);
    Arrival pop (Lane& lane);
    void freeIfDone (Lane& lane);

    std::array<Lane, numLanes> lanes;
    std::atomic<int> sharedInUse { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageQueue)
};
