#include "MessageQueue.h"

MessageQueue::MessageQueue()
{
    // Every slot exists before the first push, so the writer only ever assigns
    // into storage that the reader may be copying from, never moves it.
    for (auto& lane : lanes)
        lane.slots.resize ((size_t) laneSlots + 1);
}

int MessageQueue::claim (const juce::String& label)
{
    for (int i = 0; i < numLanes; ++i)
    {
        auto& lane = lanes[(size_t) i];
        auto expected = (int) unused;

        if (lane.state.compare_exchange_strong (expected, claiming, std::memory_order_acq_rel))
        {
            lane.label = label;
            lane.state.store (active, std::memory_order_release);
            return i;
        }
    }

    return -1;
}

void MessageQueue::release (int lane)
{
    lanes[(size_t) lane].state.store (released, std::memory_order_release);
}

bool MessageQueue::isEmpty (int lane) const
{
    return lanes[(size_t) lane].fifo.getNumReady() == 0;
}

bool MessageQueue::takeShared (int amount)
{
    auto inUse = sharedInUse.load();

    do
    {
        if (amount > sharedBytes - inUse)
            return false;
    }
    while (! sharedInUse.compare_exchange_weak (inUse, inUse + amount));

    return true;
}

bool MessageQueue::push (int laneIndex, const juce::MidiMessage& message, const juce::String& source)
{
    auto& lane = lanes[(size_t) laneIndex];
    const auto size = message.getRawDataSize();

    // The reader only ever lowers the count, so what the writer sees is never too little.
    const auto held = lane.bytes.load (std::memory_order_acquire);

    if (size > laneBytes - held || lane.fifo.getFreeSpace() == 0)
    {
        lane.numDropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // The part of it beyond the lane's reserve is borrowed from the shared room.
    const auto charge = std::max (held + size, laneReserve) - std::max (held, laneReserve);

    if (charge > 0 && ! takeShared (charge))
    {
        lane.numDropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    lane.bytes.fetch_add (size, std::memory_order_release);

    // The slot is handed to the reader only when the scope ends, after the copy is complete.
    const auto scope = lane.fifo.write (1);
    auto& slot = lane.slots[(size_t) scope.startIndex1];
    slot.arrival.message = message;
    slot.arrival.source = source;
    slot.sharedCharge = charge;
    return true;
}

void MessageQueue::countDropped (int lane, int numDropped)
{
    lanes[(size_t) lane].numDropped.fetch_add (numDropped, std::memory_order_relaxed);
}

int MessageQueue::getNumReady() const
{
    int numReady = 0;

    for (const auto& lane : lanes)
        numReady += lane.fifo.getNumReady();

    return numReady;
}

MessageQueue::Arrival MessageQueue::pop (Lane& lane)
{
    Arrival arrival;
    int size = 0, charge = 0;

    {
        // Moved out, so that a slot keeps no large message once it is read.
        const auto scope = lane.fifo.read (1);
        auto& slot = lane.slots[(size_t) scope.startIndex1];
        arrival = std::move (slot.arrival);
        size = arrival.message.getRawDataSize();
        charge = slot.sharedCharge;
    }

    lane.bytes.fetch_sub (size, std::memory_order_release);
    sharedInUse.fetch_sub (charge);
    return arrival;
}

void MessageQueue::takeArrivals (const Handler& handle)
{
    std::array<int, numLanes> numLeft {};
    std::array<std::optional<Arrival>, numLanes> heads;

    for (size_t i = 0; i < lanes.size(); ++i)
        numLeft[i] = lanes[i].fifo.getNumReady();

    for (;;)
    {
        int next = -1;

        for (size_t i = 0; i < lanes.size(); ++i)
        {
            if (! heads[i] && numLeft[i] > 0)
            {
                heads[i] = pop (lanes[i]);
                --numLeft[i];
            }

            if (heads[i] && (next < 0 || heads[i]->message.getTimeStamp() < heads[(size_t) next]->message.getTimeStamp()))
                next = (int) i;
        }

        if (next < 0)
            break;

        handle (*heads[(size_t) next]);
        heads[(size_t) next].reset();
    }

    for (auto& lane : lanes)
        freeIfDone (lane);
}

void MessageQueue::takeDrops (const DropHandler& handle)
{
    for (auto& lane : lanes)
    {
        const auto state = lane.state.load (std::memory_order_acquire);

        if (state != active && state != released)
            continue;

        if (const auto numDropped = lane.numDropped.exchange (0, std::memory_order_relaxed); numDropped > 0)
            handle (lane.label, numDropped);

        freeIfDone (lane);
    }
}

void MessageQueue::freeIfDone (Lane& lane)
{
    // Once released, the lane has no writer: what it holds and its count no longer change.
    if (lane.state.load (std::memory_order_acquire) == released
        && lane.fifo.getNumReady() == 0 && lane.numDropped.load (std::memory_order_relaxed) == 0)
    {
        lane.label = {};
        lane.state.store (unused, std::memory_order_release);
    }
}
