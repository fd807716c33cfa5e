/*
 * Checks a queue in which a source claims a lane, pushes its messages there and has its losses
 * counted under the lane's label. The reader takes the messages of all lanes merged by time stamp,
 * and asks for the losses in a separate call. The helpers build messages that can be recognised
 * when they come out, and turn the queue's callbacks into containers that can be compared. The
 * tests go from a single lane through floods over many lanes to the release and reuse of a lane,
 * and end with several writer threads against one reader.
 */
#include "MessageQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace
{
    // A message that carries its sequence number in its bytes and its time stamp.
    juce::MidiMessage numbered (int n)
    {
        // The low seven bits of n go into the second byte and the next seven into the third: 5000
        // gives 8 and 39, as 39 * 128 + 8 = 5000. The bytes repeat from 16384 on; the time stamp
        // holds n in full.
        return juce::MidiMessage (0x90, n & 0x7f, (n >> 7) & 0x7f, (double) n);
    }

    // A GO of the given size in bytes, F0 to F7, stamped at time.
    juce::MidiMessage goOfSize (int size, double time = 0.0)
    {
        // The size must be at least 7, the six bytes here and the closing F7, or the resize would
        // cut into the header. For 20, thirteen bytes of 0x31 fill the space between.
        std::vector<juce::uint8> bytes { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };
        bytes.resize ((size_t) size - 1, 0x31);
        bytes.push_back (0xf7);
        return juce::MidiMessage (bytes.data(), (int) bytes.size(), time);
    }

    void expectSame (const juce::MidiMessage& actual, const juce::MidiMessage& expected)
    {
        // Must come before the memcmp: if the sizes differ the helper returns here, so no bytes
        // are read past the end of a shorter message.
        ASSERT_EQ (actual.getRawDataSize(), expected.getRawDataSize());
        EXPECT_EQ (0, memcmp (actual.getRawData(), expected.getRawData(), (size_t) expected.getRawDataSize()));
        EXPECT_EQ (actual.getTimeStamp(), expected.getTimeStamp());
    }

    std::vector<MessageQueue::Arrival> take (MessageQueue& queue)
    {
        std::vector<MessageQueue::Arrival> arrivals;
        queue.takeArrivals ([&] (const MessageQueue::Arrival& arrival) { arrivals.push_back (arrival); });
        return arrivals;
    }

    std::map<juce::String, int> takeDrops (MessageQueue& queue)
    {
        std::map<juce::String, int> drops;
        // Adds up, so that a label told more than once shows its total and not just its last
        // count.
        queue.takeDrops ([&] (const juce::String& label, int numDropped) { drops[label] += numDropped; });
        return drops;
    }
}

TEST (MessageQueue, NewQueueIsEmpty)
{
    MessageQueue queue;
    EXPECT_EQ (queue.getNumReady(), 0);
    EXPECT_TRUE (take (queue).empty());
    EXPECT_TRUE (takeDrops (queue).empty());
}

TEST (MessageQueue, MessagesComeOutInOrderAndUnchangedWithTheirSources)
{
    std::vector<juce::uint8> longSysex { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };

    // The mask keeps each byte below 0x80, so none can be taken for a status byte or an early F7.
    // With header and end the message has 607 bytes, far more than a short MIDI message.
    for (int i = 0; i < 600; ++i)
        longSysex.push_back ((juce::uint8) (i & 0x7f));

    longSysex.push_back (0xf7);

    // The last is stamped earlier than the rest: within one lane, order is kept all the same.
    const juce::MidiMessage messages[] =
    {
        juce::MidiMessage (0x90, 0x3c, 0x64, 12.5),
        juce::MidiMessage (longSysex.data(), (int) longSysex.size(), 13.0),
        juce::MidiMessage (0xf8, 14.25),
        juce::MidiMessage::createSysExMessage (longSysex.data() + 1, 0)
    };

    // The source travels with the message and is not the lane's label: "one" appears nowhere here,
    // a source may be empty, and one lane may carry several.
    const juce::String sources[] = { "Port A", "", "192.168.1.20", "Port A" };

    MessageQueue queue;
    const auto lane = queue.claim ("one");
    ASSERT_GE (lane, 0);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (queue.push (lane, messages[i], sources[i]));

    ASSERT_EQ (queue.getNumReady(), 4);
    const auto arrivals = take (queue);
    ASSERT_EQ (arrivals.size(), 4u);

    for (int i = 0; i < 4; ++i)
    {
        expectSame (arrivals[(size_t) i].message, messages[i]);
        EXPECT_EQ (arrivals[(size_t) i].source, sources[i]);
    }

    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (MessageQueue, FullLaneDropsTheNewestKeepsTheRestAndCountsThem)
{
    MessageQueue queue;
    const auto lane = queue.claim ("Port A");

    for (int i = 0; i < MessageQueue::laneSlots; ++i)
        EXPECT_TRUE (queue.push (lane, numbered (i), {}));

    EXPECT_FALSE (queue.push (lane, numbered (MessageQueue::laneSlots), {}));
    EXPECT_FALSE (queue.push (lane, numbered (MessageQueue::laneSlots + 1), {}));
    // Adds losses that never came to push. Together with the two refusals above that makes the 7
    // expected below.
    queue.countDropped (lane, 5);
    ASSERT_EQ (queue.getNumReady(), MessageQueue::laneSlots);

    const auto arrivals = take (queue);
    ASSERT_EQ ((int) arrivals.size(), MessageQueue::laneSlots);

    for (int i = 0; i < MessageQueue::laneSlots; ++i)
        expectSame (arrivals[(size_t) i].message, numbered (i));

    // Told once, with the lane's label.
    EXPECT_EQ (takeDrops (queue), (std::map<juce::String, int> { { "Port A", 7 } }));
    EXPECT_TRUE (takeDrops (queue).empty());

    // Taking the messages made room, so a lane that was once full works as before.
    EXPECT_TRUE (queue.push (lane, numbered (5000), {}));
    const auto after = take (queue);
    ASSERT_EQ (after.size(), 1u);
    expectSame (after[0].message, numbered (5000));
}

TEST (MessageQueue, KeepsOrderAcrossTheWrapOfTheRing)
{
    MessageQueue queue;
    const auto lane = queue.claim ("one");
    // Both counts run on through all the rounds, up to 4200, so a message lost or repeated at the
    // wrap would shift every comparison after it.
    int pushed = 0, popped = 0;

    // Batches of 700 cross the end of the lane's slots on every second round.
    for (int round = 0; round < 6; ++round)
    {
        for (int i = 0; i < 700; ++i)
            EXPECT_TRUE (queue.push (lane, numbered (pushed++), {}));

        // The lane is emptied in each round and holds at most 700 messages. What moves on is the
        // place where writing starts.
        for (const auto& arrival : take (queue))
            expectSame (arrival.message, numbered (popped++));
    }

    EXPECT_EQ (popped, pushed);
}

TEST (MessageQueue, LanesAreMergedByTimeAndEachKeepsItsOrder)
{
    MessageQueue queue;
    const auto a = queue.claim ("a"), b = queue.claim ("b");

    // Lane a is filled completely before lane b. Coming out in the order of pushing would give 1,
    // 3, 5, 2, 4, so only a merge by time passes.
    for (const auto time : { 1.0, 3.0, 5.0 })
        queue.push (a, numbered ((int) time), "a");

    for (const auto time : { 2.0, 4.0 })
        queue.push (b, numbered ((int) time), "b");

    std::vector<double> times;

    for (const auto& arrival : take (queue))
        times.push_back (arrival.message.getTimeStamp());

    EXPECT_EQ (times, (std::vector<double> { 1.0, 2.0, 3.0, 4.0, 5.0 }));
}

TEST (MessageQueue, AFloodFromSomeSourcesNeverTakesTheRoomOfAnothersGo)
{
    // Each case floods from some lanes with messages of one size until they are turned
    // away; then a quiet lane's GO must still go in, and come out.
    struct Case
    {
        const char* what;
        int numFlooding, messageSize;
    };

    // The cases with many sources flood all lanes but one, and that last lane is left for the
    // quiet source.
    const Case cases[] = {
        { "one source, short messages (its count)",         1,  12 },
        { "one source, long messages (its bytes)",          1,  60000 },
        { "many sources, long messages (the shared room)",  MessageQueue::numLanes - 1, 60000 },
        { "many sources, middling messages",                MessageQueue::numLanes - 1, 3000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MessageQueue queue;
        std::vector<int> flooding;

        for (int i = 0; i < c.numFlooding; ++i)
            flooding.push_back (queue.claim ("flood " + juce::String (i)));

        // Claimed before the flood starts, but left empty until it is over.
        const auto quiet = queue.claim ("console");
        ASSERT_GE (quiet, 0);
        std::map<juce::String, int> refused;

        // The lanes are flooded one after another, so the first ones can use up what is shared
        // before the later ones, and the quiet lane, push anything.
        for (int i = 0; i < c.numFlooding; ++i)
        {
            // More than a lane could ever take, by count and by bytes.
            for (int n = 0; n < MessageQueue::laneSlots + 10; ++n)
                if (! queue.push (flooding[(size_t) i], goOfSize (c.messageSize, 1.0), "flood"))
                    ++refused["flood " + juce::String (i)];

            ASSERT_GT (refused["flood " + juce::String (i)], 0) << "lane " << i << " took everything";
        }

        // Stamped later than the flood's 1.0, so in the merge by time it must come out last, where
        // arrivals.back() looks for it.
        const auto go = goOfSize (20, 2.0);
        ASSERT_TRUE (queue.push (quiet, go, "console"));

        // Bounded in bytes however it was flooded.
        const auto arrivals = take (queue);
        size_t bytes = 0;

        for (const auto& arrival : arrivals)
            bytes += (size_t) arrival.message.getRawDataSize();

        // The most that can be waiting at once: the reserve of every lane, plus the room they
        // share.
        EXPECT_LE (bytes, (size_t) MessageQueue::numLanes * MessageQueue::laneReserve + MessageQueue::sharedBytes);
        ASSERT_FALSE (arrivals.empty());
        EXPECT_EQ (arrivals.back().source, "console");
        expectSame (arrivals.back().message, go);

        // Every message turned away is counted, by its source.
        EXPECT_EQ (takeDrops (queue), refused);
    }
}

TEST (MessageQueue, AMessageLongerThanALaneIsDroppedAndCounted)
{
    MessageQueue queue;
    const auto lane = queue.claim ("UDP port 6004");
    // One byte more than a lane holds, so it is refused although the lane is empty. The next push
    // shows that a message of exactly laneBytes still fits.
    EXPECT_FALSE (queue.push (lane, goOfSize (MessageQueue::laneBytes + 1), {}));
    EXPECT_TRUE (queue.push (lane, goOfSize (MessageQueue::laneBytes), {}));
    EXPECT_EQ (take (queue).size(), 1u);
    EXPECT_EQ (takeDrops (queue), (std::map<juce::String, int> { { "UDP port 6004", 1 } }));
}

TEST (MessageQueue, AReleasedLaneIsTakenAndToldBeforeItServesAnotherSource)
{
    MessageQueue queue;
    std::vector<int> lanes;

    for (int i = 0; i < MessageQueue::numLanes; ++i)
        lanes.push_back (queue.claim ("source " + juce::String (i)));

    // With every lane claimed the answer is -1, which callers have to check for before using it as
    // a lane.
    EXPECT_EQ (queue.claim ("one too many"), -1);

    const auto lane = lanes[5];
    // The lane is released with two things unfinished, a message waiting and two losses untold.
    // Each of them alone must keep it from being claimed again, or they would be given to the next
    // source.
    queue.push (lane, numbered (1), "gone");
    queue.countDropped (lane, 2);
    queue.release (lane);
    EXPECT_EQ (queue.claim ("newcomer"), -1) << "freed before its message was taken";

    const auto arrivals = take (queue);
    ASSERT_EQ (arrivals.size(), 1u);
    EXPECT_EQ (arrivals[0].source, "gone");
    EXPECT_EQ (queue.claim ("newcomer"), -1) << "freed before its drops were told";

    EXPECT_EQ (takeDrops (queue), (std::map<juce::String, int> { { "source 5", 2 } }));
    // All other lanes are still held, so the freed one is the only one that can be handed out.
    EXPECT_EQ (queue.claim ("newcomer"), lane);
    queue.countDropped (lane, 1);
    // The count starts afresh under the new label; neither "source 5" nor its two losses come
    // back.
    EXPECT_EQ (takeDrops (queue), (std::map<juce::String, int> { { "newcomer", 1 } }));
}

TEST (MessageQueue, WriterThreadsAndReaderLoseNothingBelowCapacity)
{
    MessageQueue queue;
    constexpr int numWriters = 3, total = 50000;
    // How many of each writer's messages the reader has seen. The reader writes it and the writer
    // reads it from another thread, hence the atomics.
    std::atomic<int> readSoFar[numWriters] {};
    std::vector<std::thread> writers;

    for (int w = 0; w < numWriters; ++w)
    {
        // The lane is claimed while the capture is set up, on this thread, so the claims follow
        // one another. The writer's number is captured by value, because the loop changes its own.
        writers.emplace_back ([&, w, lane = queue.claim ("writer " + juce::String (w))]
        {
            for (int i = 0; i < total; ++i)
            {
                // Keep below capacity, so that every message must arrive.
                while (i - readSoFar[w].load() >= MessageQueue::laneSlots)
                    std::this_thread::yield();

                EXPECT_TRUE (queue.push (lane, numbered (i), juce::String (w)));
            }
        });
    }

    int expected[numWriters] {};

    while (std::any_of (std::begin (expected), std::end (expected), [] (int e) { return e < total; }))
    {
        if (queue.getNumReady() == 0)
            std::this_thread::yield();

        queue.takeArrivals ([&] (const MessageQueue::Arrival& arrival)
                            {
                                const auto w = arrival.source.getIntValue();
                                // Order is checked for each writer by itself; how the writers'
                                // messages mix is left open. The time stamp is compared because it
                                // does not repeat within 50000 messages, as the bytes do.
                                EXPECT_EQ (arrival.message.getTimeStamp(), (double) expected[w]);
                                // Telling the writer comes after the count: once message 0 is read
                                // the writer sees 1, and may go one message further.
                                readSoFar[w] = ++expected[w];
                            });
    }

    // Joined only after everything is read. A writer with a full lane waits for the reader, so
    // joining earlier would wait forever.
    for (auto& writer : writers)
        writer.join();

    EXPECT_EQ (queue.getNumReady(), 0);
    EXPECT_TRUE (takeDrops (queue).empty());
}
