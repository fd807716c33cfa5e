/*
 * Checks that MessageQueue returns messages in order and unchanged, refuses a push only when full,
 * and loses nothing between a writer and a reader thread. numbered() builds messages whose number
 * can be read back from them, so a lost, doubled or swapped one shows as a mismatch. The reading
 * side pops only what it knows is there, from getNumReady() or from its own count of pushes.
 */
#include "MessageQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // A message that carries its sequence number in its bytes and its time stamp.
    juce::MidiMessage numbered (int n)
    {
        // 5000 gives the data bytes 8 and 39, as 39 * 128 + 8 = 5000. The bytes repeat after 16384
        // numbers; the time stamp still tells the messages apart.
        return juce::MidiMessage (0x90, n & 0x7f, (n >> 7) & 0x7f, (double) n);
    }

    void expectSame (const juce::MidiMessage& actual, const juce::MidiMessage& expected)
    {
        // The sizes must agree first: memcmp reads expected's size from both buffers, and a failed
        // ASSERT_EQ leaves this helper before that.
        ASSERT_EQ (actual.getRawDataSize(), expected.getRawDataSize());
        EXPECT_EQ (0, memcmp (actual.getRawData(), expected.getRawData(), (size_t) expected.getRawDataSize()));
        EXPECT_EQ (actual.getTimeStamp(), expected.getTimeStamp());
    }
}

TEST (MessageQueue, NewQueueIsEmpty)
{
    MessageQueue queue;
    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (MessageQueue, MessagesComeOutInOrderAndUnchangedWithTheirSources)
{
    std::vector<juce::uint8> longSysex { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };

    for (int i = 0; i < 600; ++i)
        longSysex.push_back ((juce::uint8) (i & 0x7f));

    longSysex.push_back (0xf7);

    const juce::MidiMessage messages[] =
    {
        juce::MidiMessage (0x90, 0x3c, 0x64, 12.5),
        juce::MidiMessage (longSysex.data(), (int) longSysex.size(), 13.0),
        juce::MidiMessage (0xf8, 14.25),
        juce::MidiMessage::createSysExMessage (longSysex.data() + 1, 0)
    };

    const juce::String sources[] = { "Port A", "", "192.168.1.20", "Port A" };

    MessageQueue queue;

    for (int i = 0; i < 4; ++i)
        queue.push (messages[i], sources[i]);

    ASSERT_EQ (queue.getNumReady(), 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto arrival = queue.pop();
        expectSame (arrival.message, messages[i]);
        EXPECT_EQ (arrival.source, sources[i]);
    }

    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (MessageQueue, FullQueueDropsTheNewestAndKeepsTheRest)
{
    MessageQueue queue;

    for (int i = 0; i < MessageQueue::numSlots - 1; ++i)
        EXPECT_TRUE (queue.push (numbered (i)));

    // The queue holds one message less than numSlots, so this is the first push to be refused.
    EXPECT_FALSE (queue.push (numbered (MessageQueue::numSlots - 1)));
    ASSERT_EQ (queue.getNumReady(), MessageQueue::numSlots - 1);

    for (int i = 0; i < MessageQueue::numSlots - 1; ++i)
        expectSame (queue.pop().message, numbered (i));

    EXPECT_TRUE (queue.push (numbered (5000)));
    ASSERT_EQ (queue.getNumReady(), 1);
    expectSame (queue.pop().message, numbered (5000));
}

TEST (MessageQueue, KeepsOrderAcrossTheWrapOfTheRing)
{
    MessageQueue queue;
    int pushed = 0, popped = 0;

    // Batches of 700 cross the end of the 1024 slots on every second round.
    for (int round = 0; round < 6; ++round)
    {
        // The second round pushes numbers 700 to 1399 and so passes the end of the ring. A dropped
        // push would show below as a wrong number.
        for (int i = 0; i < 700; ++i)
            queue.push (numbered (pushed++));

        while (queue.getNumReady() > 0)
            expectSame (queue.pop().message, numbered (popped++));
    }

    EXPECT_EQ (popped, pushed);
}

TEST (MessageQueue, WriterThreadAndReaderLoseNothingBelowCapacity)
{
    MessageQueue queue;
    constexpr int total = 200000;
    // Raised only after a pop, so i - readSoFar may overstate how full the queue is but never
    // understates it.
    std::atomic<int> readSoFar { 0 };

    std::thread writer ([&]
    {
        for (int i = 0; i < total; ++i)
        {
            // Keep below capacity, so that every message must arrive.
            while (i - readSoFar.load() >= MessageQueue::numSlots - 1)
                std::this_thread::yield();

            queue.push (numbered (i));
        }
    });

    for (int expected = 0; expected < total;)
    {
        if (queue.getNumReady() == 0)
        {
            std::this_thread::yield();
            continue;
        }

        const auto message = queue.pop().message;
        EXPECT_EQ (message.getTimeStamp(), (double) expected);
        readSoFar = ++expected;
    }

    // The writer uses this function's locals by reference, so it must end before they do.
    writer.join();
    EXPECT_EQ (queue.getNumReady(), 0);
}
