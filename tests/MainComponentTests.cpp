#include "FakeMidiLayer.h"
#include "MainComponent.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    const auto goCue = makeMessage ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x2e, 0x35, 0x00, 0x32, 0x00, 0x33, 0xf7 });
    const auto stop = makeMessage ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x02, 0xf7 });
    const auto resume = makeMessage ({ 0xf0, 0x7f, 0x22, 0x02, 0x10, 0x03, 0xf7 });

    // A monitor on stand-in ports, with its settings in a folder of its own. Its timer
    // never fires by itself, since no message loop runs: the tests tick it by hand.
    struct Monitor
    {
        explicit Monitor (juce::StringArray ports = { "one" }, std::vector<int> refused = {})
            : layer (std::move (ports), std::move (refused))
        {
        }

        MainComponent& create()
        {
            component = std::make_unique<MainComponent> (layer.createPorts(), settings.getChildFile ("settings.xml"));
            return *component;
        }

        void deliver (const juce::MidiMessage& message, int port = 0)
        {
            layer.send (port, message);
            layer.waitUntilDelivered();
        }

        TemporaryFolder settings;
        FakeMidiLayer layer;
        std::unique_ptr<MainComponent> component;
    };
}

TEST (MainComponent, StartsWaitingWithAnEmptyState)
{
    Monitor monitor;
    auto& component = monitor.create();

    EXPECT_FALSE (component.hasSeenMessage());
    EXPECT_EQ (component.getLastMsc(), MscInfo());
    EXPECT_EQ (component.getFlashCountdown(), 0);
    EXPECT_TRUE (component.isTimerRunning());
    EXPECT_EQ (component.getTimerInterval(), 50);
}

TEST (MainComponent, FlashCountsDownOverTwentyFiveTicksWithOneRepaintEach)
{
    Monitor monitor;
    auto& component = monitor.create();
    auto& repaints = RepaintCounter::attachTo (component);

    monitor.deliver (goCue);
    component.timerCallback();

    EXPECT_EQ (component.getFlashCountdown(), 24);
    EXPECT_EQ (repaints.count, 2); // the arrival and the end of the tick

    for (int expected = 23; expected >= 0; --expected)
    {
        const auto before = repaints.count;
        component.timerCallback();
        EXPECT_EQ (component.getFlashCountdown(), expected);
        EXPECT_EQ (repaints.count, before + 1);
    }

    const auto afterFlash = repaints.count;

    for (int i = 0; i < 5; ++i)
        component.timerCallback();

    EXPECT_EQ (component.getFlashCountdown(), 0);
    EXPECT_EQ (repaints.count, afterFlash);
}

TEST (MainComponent, AMessageDuringTheFlashRestartsIt)
{
    Monitor monitor;
    auto& component = monitor.create();

    monitor.deliver (goCue);

    for (int i = 0; i < 10; ++i)
        component.timerCallback();

    EXPECT_EQ (component.getFlashCountdown(), 15);

    monitor.deliver (stop);
    component.timerCallback();
    EXPECT_EQ (component.getFlashCountdown(), 24);
}

TEST (MainComponent, DecodesTheGoIntoTheMonitorState)
{
    Monitor monitor;
    auto& component = monitor.create();

    monitor.deliver (goCue);
    component.timerCallback();

    EXPECT_TRUE (component.hasSeenMessage());
    EXPECT_EQ (component.getLastMsc(), makeMsc (1, 0x01, 0x01, "1.5", "2", "3"));
}

TEST (MainComponent, TheLastMessageOfATickWinsAndClearsEarlierCueTexts)
{
    Monitor monitor;
    auto& component = monitor.create();

    monitor.deliver (goCue);
    monitor.deliver (stop);
    monitor.deliver (resume);
    component.timerCallback();

    const auto& msc = component.getLastMsc();
    EXPECT_EQ (msc.deviceId, 0x22);
    EXPECT_EQ (msc.commandFormat, 0x10);
    EXPECT_EQ (msc.command, 0x03);
    EXPECT_TRUE (msc.cueNumber.isEmpty() && msc.cueList.isEmpty() && msc.cuePath.isEmpty());
    EXPECT_EQ (component.getFlashCountdown(), 24);
}

TEST (MainComponent, OtherTrafficChangesNothingAndRequestsNoRepaint)
{
    Monitor monitor;
    auto& component = monitor.create();
    auto& repaints = RepaintCounter::attachTo (component);

    monitor.deliver (makeMessage ({ 0x90, 0x3c, 0x64 }));
    monitor.deliver (makeMessage ({ 0xf8 }));
    monitor.deliver (makeMessage ({ 0xf0, 0x7e, 0x01, 0x02, 0x01, 0x01, 0xf7 }));
    monitor.deliver (makeMessage ({ 0xf0, 0x7f, 0x01, 0x01, 0x01, 0x01, 0xf7 }));
    component.timerCallback();
    component.timerCallback();

    EXPECT_FALSE (component.hasSeenMessage());
    EXPECT_EQ (component.getLastMsc(), MscInfo());
    EXPECT_EQ (component.getFlashCountdown(), 0);
    EXPECT_EQ (repaints.count, 0);
}

TEST (MainComponent, OpensEveryPortThatOpensInListOrderAndStartsIt)
{
    Monitor monitor ({ "first", "second", "third" }, { 1 });
    auto& component = monitor.create();

    EXPECT_EQ (component.getMidiInputNames(), juce::StringArray ({ "first", "third" }));
    EXPECT_TRUE (monitor.layer.isStarted (0));
    EXPECT_FALSE (monitor.layer.isOpen (1));
    EXPECT_TRUE (monitor.layer.isStarted (2));

    monitor.deliver (stop, 0);
    component.timerCallback();
    EXPECT_EQ (component.getLastMsc().command, 0x02);

    monitor.deliver (resume, 2);
    component.timerCallback();
    EXPECT_EQ (component.getLastMsc().command, 0x03);
}

TEST (MainComponent, RunsWithoutAnyPort)
{
    Monitor monitor (juce::StringArray {});
    auto& component = monitor.create();

    EXPECT_TRUE (component.getMidiInputNames().isEmpty());
    EXPECT_TRUE (component.isTimerRunning());
    component.timerCallback();
    EXPECT_FALSE (component.hasSeenMessage());
}

TEST (MainComponent, MessagesSentWhileLaterPortsOpenAreDecodedAtTheFirstTick)
{
    Monitor monitor ({ "first", "second", "third" });
    monitor.layer.onOpen = [&] (int index)
    {
        if (index == 2)
            monitor.deliver (goCue, 0);
    };

    auto& component = monitor.create();
    EXPECT_FALSE (component.hasSeenMessage());

    component.timerCallback();
    EXPECT_EQ (component.getLastMsc().cueNumber, "1.5");
}

TEST (MainComponent, ClosesItsPortsWhenDestroyed)
{
    Monitor monitor ({ "first", "second" });
    monitor.create();
    monitor.component.reset();

    EXPECT_FALSE (monitor.layer.isOpen (0));
    EXPECT_FALSE (monitor.layer.isOpen (1));
}

// A delivery that is running when the inputs are stopped must not push into a queue
// that has already been released; run this under AddressSanitizer and ThreadSanitizer.
TEST (MainComponent, ShutsDownSafelyDuringADenseStream)
{
    Monitor monitor ({ "first", "second" });
    monitor.layer.deliveryLatencyMicroseconds = 300;

    for (int cycle = 0; cycle < 100; ++cycle)
    {
        monitor.create();
        monitor.layer.startStream (cycle % 2, goCue);

        while (monitor.layer.getNumDelivered() < (cycle + 1) * 5)
            std::this_thread::yield();

        monitor.component.reset();
        monitor.layer.stopStream();
    }

    EXPECT_FALSE (monitor.layer.isOpen (0));
}

TEST (MainComponent, ABurstBeyondTheQueueKeepsTheOldestAndShowsTheLastKept)
{
    Monitor monitor;
    auto& component = monitor.create();

    const auto numberedGo = [] (int n)
    {
        juce::MemoryBlock bytes;
        const juce::uint8 header[] = { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };
        bytes.append (header, sizeof (header));
        bytes.append (juce::String (n).toRawUTF8(), juce::String (n).getNumBytesAsUTF8());
        bytes.append ("\xf7", 1);
        return juce::MidiMessage (bytes.getData(), (int) bytes.getSize());
    };

    for (int n = 0; n < 5000; ++n)
        monitor.layer.send (0, numberedGo (n));

    monitor.layer.waitUntilDelivered();
    component.timerCallback();

    // 1023 messages fit between two ticks; the rest were dropped as they came.
    EXPECT_EQ (component.getLastMsc().cueNumber, "1022");
    EXPECT_EQ (component.getFlashCountdown(), 24);

    monitor.deliver (numberedGo (9999));
    component.timerCallback();
    EXPECT_EQ (component.getLastMsc().cueNumber, "9999");
}
