// The monitor's MIDI hand-over against boost's single-producer single-consumer queue of
// the same capacity, for a 3-byte message (held inside juce::MidiMessage) and a 12-byte
// one (held on the heap), within one thread and across two.
#include "MessageQueue.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <deque>
#include <thread>

namespace
{
    using BoostQueue = boost::lockfree::spsc_queue<juce::MidiMessage, boost::lockfree::capacity<MessageQueue::laneSlots>>;

    // Any size but 3 gives the 12-byte message, so a new Arg value needs a branch of its own here.
    juce::MidiMessage makeMessage (int size)
    {
        if (size == 3)
            return juce::MidiMessage (0x90, 0x3c, 0x64);

        const juce::uint8 go[] = { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x2e, 0x35, 0x00, 0x32, 0xf7 };
        return juce::MidiMessage (go, (int) sizeof (go));
    }

    // Both queues behind one face: push returns false when the queue is full.
    struct Ours
    {
        MessageQueue queue;
        // Claimed from the queue above, so it must stay declared after it: members are initialised
        // in the order of declaration.
        const int lane = queue.claim ("bench");
        std::deque<juce::MidiMessage> taken;

        bool push (const juce::MidiMessage& m)  { return queue.push (lane, m, {}); }

        // As the monitor's timer drains it: all that waits at once.
        bool pop (juce::MidiMessage& m)
        {
            // The queue is drained only once the last batch is used up, so messages leave in the
            // order they came. After 512 pushes, the first pop moves all that wait into the deque
            // and the later ones just take from its front.
            if (taken.empty())
                queue.takeArrivals ([this] (const MessageQueue::Arrival& arrival) { taken.push_back (arrival.message); });

            if (taken.empty())
                return false;

            m = std::move (taken.front());
            taken.pop_front();
            return true;
        }
    };

    struct Boost
    {
        BoostQueue queue;

        bool push (const juce::MidiMessage& m)  { return queue.push (m); }
        bool pop (juce::MidiMessage& m)         { return queue.pop (m); }
    };

    // oneThread ignores what push returns, so a batch has to fit in either queue; beyond that,
    // messages would be dropped but still counted.
    constexpr int batch = 512;
    constexpr int messagesPerRun = 100000;

    template <typename Queue>
    void oneThread (benchmark::State& state)
    {
        // On the heap, since boost's queue with a fixed capacity keeps its slots inside the
        // object.
        auto queue = std::make_unique<Queue>();
        const auto message = makeMessage ((int) state.range (0));
        juce::MidiMessage out;

        for (auto _ : state)
        {
            for (int i = 0; i < batch; ++i)
                queue->push (message);

            for (int i = 0; i < batch; ++i)
                queue->pop (out);

            benchmark::DoNotOptimize (out.getRawData());
        }

        // A push and its pop count as one item.
        state.SetItemsProcessed (state.iterations() * batch);
    }

    template <typename Queue>
    void twoThreads (benchmark::State& state)
    {
        const auto message = makeMessage ((int) state.range (0));
        juce::MidiMessage out;

        for (auto _ : state)
        {
            // A new queue and thread for each run are part of the measured time, spread over
            // 100,000 messages.
            auto queue = std::make_unique<Queue>();

            std::thread producer ([&]
            {
                // A full queue makes the producer try again, so no message is lost and the count
                // below is sure to be reached.
                for (int i = 0; i < messagesPerRun; ++i)
                    while (! queue->push (message))
                        std::this_thread::yield();
            });

            for (int received = 0; received < messagesPerRun;)
            {
                if (queue->pop (out))
                    ++received;
                else
                    std::this_thread::yield();
            }

            // The producer uses this run's queue by reference, so it must end before the queue is
            // destroyed.
            producer.join();
            benchmark::DoNotOptimize (out.getRawData());
        }

        state.SetItemsProcessed (state.iterations() * messagesPerRun);
    }
}

BENCHMARK (oneThread<Ours>)->Name ("queue/one thread/MessageQueue")->Arg (3)->Arg (12);
BENCHMARK (oneThread<Boost>)->Name ("queue/one thread/boost spsc")->Arg (3)->Arg (12);
// Real time, because the CPU time measured by default is the main thread's alone and leaves out
// the producer's.
BENCHMARK (twoThreads<Ours>)->Name ("queue/two threads/MessageQueue")->Arg (3)->Arg (12)->UseRealTime();
BENCHMARK (twoThreads<Boost>)->Name ("queue/two threads/boost spsc")->Arg (3)->Arg (12)->UseRealTime();
