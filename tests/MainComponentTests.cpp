// Boost.Asio before anything that may bring in <windows.h>.
#include "WebClient.h"

#include "FakeMidiLayer.h"
#include "LoopbackConsole.h"
#include "MainComponent.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // A Go from device 0x01, format 0x01, with all three cue texts: 31 2e 35 is "1.5", and each 00
    // ends one text and starts the next, giving "2" and "3".
    const auto goCue = makeMessage ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0x2e, 0x35, 0x00, 0x32, 0x00, 0x33, 0xf7 });
    // Command 0x02 and no cue data after it, so whatever shows it must end up with empty cue
    // texts.
    const auto stop = makeMessage ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x02, 0xf7 });
    // Device 0x22, format 0x10 and command 0x03 all differ from goCue, so a field left over from
    // an earlier message would show up in a comparison.
    const auto resume = makeMessage ({ 0xf0, 0x7f, 0x22, 0x02, 0x10, 0x03, 0xf7 });

    // A monitor on stand-in ports, with its settings in a folder of its own. Its timer
    // never fires by itself, since no message loop runs: the tests tick it by hand.
    struct Monitor
    {
        // The numbers in refused are positions in ports, counted from 0, of the inputs that fail
        // to open.
        explicit Monitor (juce::StringArray ports = { "one" }, std::vector<int> refused = {})
            : layer (std::move (ports), std::move (refused))
        {
        }

        // Sources hold what only one owner can have, hence the moves. Until this has run,
        // component is null, so tick and the tests' own calls must come after it. Every component
        // made by one Monitor uses the same settings file.
        MainComponent& create (MonitorSources sources = {})
        {
            component = std::make_unique<MainComponent> (layer.createPorts(), settings.getChildFile ("settings.xml"),
                                                         std::move (sources));
            return *component;
        }

        void tick (int numTicks)
        {
            for (int i = 0; i < numTicks; ++i)
                component->timerCallback();
        }

        // The wait matters: a tick made straight after send could run before the message has
        // reached the queue, and the test would then depend on thread timing.
        void deliver (const juce::MidiMessage& message, int port = 0)
        {
            layer.send (port, message);
            layer.waitUntilDelivered();
        }

        // Members are destroyed in reverse order, so the component goes first, while the layer it
        // has ports on and the folder it keeps its settings in still exist.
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
    // The interval, in milliseconds, turns the tick counts in the tests below into time: 25 ticks
    // of flash last 1.25 seconds.
    EXPECT_EQ (component.getTimerInterval(), 50);
}

TEST (MainComponent, FlashCountsDownOverTwentyFiveTicksWithOneRepaintEach)
{
    Monitor monitor;
    auto& component = monitor.create();
    auto& repaints = RepaintCounter::attachTo (component);

    monitor.deliver (goCue);
    component.timerCallback();

    // The tick that takes the message also counts as the first of the flash's 25, so 24 are left
    // when it returns.
    EXPECT_EQ (component.getFlashCountdown(), 24);
    EXPECT_EQ (repaints.count, 2); // the arrival and the end of the tick

    // These are the other 24 ticks, from 23 down to 0. The last one must repaint too, or the flash
    // would stay on the screen after its count has run out.
    for (int expected = 23; expected >= 0; --expected)
    {
        const auto before = repaints.count;
        component.timerCallback();
        EXPECT_EQ (component.getFlashCountdown(), expected);
        EXPECT_EQ (repaints.count, before + 1);
    }

    const auto afterFlash = repaints.count;

    // With the flash over and nothing new arriving, a tick must leave the screen alone.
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

    // The first tick leaves 24 and the nine after it take one each: 24 - 9 = 15.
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

    // All three are waiting when the single tick comes, so that tick has to go through the whole
    // queue and not stop at the first message.
    monitor.deliver (goCue);
    monitor.deliver (stop);
    monitor.deliver (resume);
    component.timerCallback();

    const auto& msc = component.getLastMsc();
    EXPECT_EQ (msc.deviceId, 0x22);
    EXPECT_EQ (msc.commandFormat, 0x10);
    EXPECT_EQ (msc.command, 0x03);
    // The Go brought "1.5", "2" and "3". They would still be here if each message only overwrote
    // the fields it carries, instead of replacing the whole state.
    EXPECT_TRUE (msc.cueNumber.isEmpty() && msc.cueList.isEmpty() && msc.cuePath.isEmpty());
    // Three messages in one tick start one flash; their counts do not add up.
    EXPECT_EQ (component.getFlashCountdown(), 24);
}

TEST (MainComponent, OtherTrafficChangesNothingAndRequestsNoRepaint)
{
    Monitor monitor;
    auto& component = monitor.create();
    auto& repaints = RepaintCounter::attachTo (component);

    monitor.deliver (makeMessage ({ 0x90, 0x3c, 0x64 }));
    monitor.deliver (makeMessage ({ 0xf8 }));
    // This differs from a Stop or Go in its second byte, 0x7e where MSC has 0x7f, and the next one
    // in its fourth, 0x01 where MSC has 0x02. Checking for SysEx alone would let both through.
    monitor.deliver (makeMessage ({ 0xf0, 0x7e, 0x01, 0x02, 0x01, 0x01, 0xf7 }));
    monitor.deliver (makeMessage ({ 0xf0, 0x7f, 0x01, 0x01, 0x01, 0x01, 0xf7 }));
    component.timerCallback();
    component.timerCallback();

    EXPECT_FALSE (component.hasSeenMessage());
    EXPECT_EQ (component.getLastMsc(), MscInfo());
    EXPECT_EQ (component.getFlashCountdown(), 0);
    // Not even the second tick may ask for a repaint, so a busy input with clock or notes on it
    // costs no painting.
    EXPECT_EQ (repaints.count, 0);
}

TEST (MainComponent, OpensEveryPortThatOpensInListOrderAndStartsIt)
{
    Monitor monitor ({ "first", "second", "third" }, { 1 });
    auto& component = monitor.create();

    // The names close the gap left by the refused input, but the layer still counts by its own
    // list: "third" is second among the names and port 2 in the calls below.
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
    // The empty list has to be spelled out, since leaving the argument away would give the one
    // default port.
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
    // This runs inside create, while the component is still being built and monitor.component is
    // null. It can call deliver because that touches the layer alone. Port 0 is open by then, so
    // its message arrives before the constructor has returned.
    monitor.layer.onOpen = [&] (int index)
    {
        if (index == 2)
            monitor.deliver (goCue, 0);
    };

    auto& component = monitor.create();
    // The early message is only waiting in the queue here; decoding is left to the tick.
    EXPECT_FALSE (component.hasSeenMessage());

    component.timerCallback();
    EXPECT_EQ (component.getLastMsc().cueNumber, "1.5");
}

TEST (MainComponent, ClosesItsPortsWhenDestroyed)
{
    Monitor monitor ({ "first", "second" });
    monitor.create();
    // Only the component goes; the layer stays alive, so it can still be asked about its ports.
    monitor.component.reset();

    EXPECT_FALSE (monitor.layer.isOpen (0));
    EXPECT_FALSE (monitor.layer.isOpen (1));
}

// A delivery that is running when the inputs are stopped must not push into a queue
// that has already been released; run this under AddressSanitizer and ThreadSanitizer.
TEST (MainComponent, ShutsDownSafelyDuringADenseStream)
{
    Monitor monitor ({ "first", "second" });
    // Slow deliveries make it likely that the component is destroyed in the middle of one, which
    // is the moment this test is after.
    monitor.layer.deliveryLatencyMicroseconds = 300;

    for (int cycle = 0; cycle < 100; ++cycle)
    {
        monitor.create();
        monitor.layer.startStream (cycle % 2, goCue);

        // The goal rises by five with each cycle, from 5 in the first to 500 in the last, so that
        // messages have been flowing before the component is taken away.
        while (monitor.layer.getNumDelivered() < (cycle + 1) * 5)
            std::this_thread::yield();

        // The component has to go while the stream still runs. Stopping the stream first would
        // leave no delivery to collide with.
        monitor.component.reset();
        monitor.layer.stopStream();
    }

    EXPECT_FALSE (monitor.layer.isOpen (0));
}

TEST (MainComponent, ABurstBeyondTheQueueKeepsTheOldestAndShowsTheLastKept)
{
    Monitor monitor;
    auto& component = monitor.create();

    // Writes n as the cue number in decimal digits: 12 gives the six header bytes, then 31 32,
    // then f7.
    const auto numberedGo = [] (int n)
    {
        juce::MemoryBlock bytes;
        const juce::uint8 header[] = { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };
        bytes.append (header, sizeof (header));
        // The byte count leaves out the string's closing zero, which would otherwise land in the
        // message, where a zero separates cue texts.
        bytes.append (juce::String (n).toRawUTF8(), juce::String (n).getNumBytesAsUTF8());
        bytes.append ("\xf7", 1);
        return juce::MidiMessage (bytes.getData(), (int) bytes.getSize());
    };

    // Nothing is taken out during the loop, since no tick runs, so the lane fills up and the later
    // numbers are turned away.
    for (int n = 0; n < 5000; ++n)
        monitor.layer.send (0, numberedGo (n));

    monitor.layer.waitUntilDelivered();
    component.timerCallback();

    // A lane's messages fit between two ticks; the rest were dropped as they came.
    EXPECT_EQ (component.getLastMsc().cueNumber, juce::String (MessageQueue::laneSlots - 1));
    EXPECT_EQ (component.getFlashCountdown(), 24);

    // The tick above emptied the lane, so after an overflow new messages get in again.
    monitor.deliver (numberedGo (9999));
    component.timerCallback();
    EXPECT_EQ (component.getLastMsc().cueNumber, "9999");
}

TEST (MainComponent, ShowsMscOverEthernetAndIgnoresWhatIsNotBesideTheMidiInputs)
{
    Monitor monitor;
    MonitorSources sources;
    sources.udp = openLoopbackReceiver();
    ASSERT_NE (sources.udp, nullptr);
    // Made before the sources are moved away, after which sources.udp is null. The console copies
    // the port number and keeps no reference to the receiver, so the move does not disturb it.
    Console console (*sources.udp);
    auto& component = monitor.create (std::move (sources));

    // Junk, an empty datagram, a header alone and SysEx that is not MSC change nothing.
    const std::vector<std::vector<juce::uint8>> ignored {
        { 'h', 'e', 'l', 'l', 'o' },
        {},
        { 'G', 'M', 'A', 0, 'M', 'S', 'C', 0, 0, 0, 0, 0 },
        { 'G', 'M', 'A', 0, 'M', 'S', 'C', 0, 7, 0, 0, 0, 0xf0, 0x7e, 0x01, 0x06, 0x01, 0xf7 },
    };

    for (const auto& datagram : ignored)
        console.send (datagram);

    // That nothing happens cannot be waited for, so the datagrams get 300 ms in all to arrive,
    // with a tick after each 50 ms to take whatever came.
    for (int i = 0; i < 6; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        component.timerCallback();
    }

    EXPECT_FALSE (component.hasSeenMessage());

    // A Go whose length field is wrong is shown all the same.
    auto withWrongLength = mscDatagram ("7");
    // The datagram is 20 bytes long: 12 of header, 6 of MSC header, one digit and the closing f7.
    // The field now claims 99.
    withWrongLength[8] = 99;
    console.send (withWrongLength);

    // The condition ticks by itself, as no message loop does. It ends with the very tick that took
    // the Go, which is why the countdown below can be expected to be exactly 24.
    ASSERT_TRUE (waitUntil ([&] { component.timerCallback(); return component.hasSeenMessage(); }));
    EXPECT_EQ (component.getLastMsc(), makeMsc (1, 0x01, 0x01, "7", "", ""));
    EXPECT_EQ (component.getFlashCountdown(), 24);

    // MIDI still arrives beside it.
    monitor.deliver (stop);
    component.timerCallback();
    EXPECT_EQ (component.getLastMsc().command, 0x02);
}

TEST (MainComponent, ShowsTheCrewEachMessageWithItsInputOrSenderAndItsArrivalTime)
{
    Monitor monitor ({ "Desk A", "Desk B" });
    MonitorSources sources;
    sources.udp = openLoopbackReceiver();
    ASSERT_NE (sources.udp, nullptr);
    Console console (*sources.udp);
    std::string reason;
    auto crewView = CrewView::open (0, "127.0.0.1", reason);
    ASSERT_NE (crewView, nullptr) << reason;
    // Read now, because the view is moved into the publisher on the next line.
    const auto webPort = crewView->getPort();
    sources.publisher = std::make_unique<Publisher> (std::move (crewView), nullptr, 1, nullptr);
    auto& component = monitor.create (std::move (sources));

    // Taken before the first message and, at the end, after the last, so the two times enclose all
    // three arrivals.
    const auto before = juce::Time::getCurrentTime();
    monitor.deliver (goCue, 1);
    component.timerCallback();
    console.send (mscDatagram ("7"));
    // The datagram must have been taken before the Stop is sent. Without this wait the Stop could
    // overtake it, and the order checked below would be left to chance.
    ASSERT_TRUE (waitUntil ([&] { component.timerCallback(); return component.getLastMsc().cueNumber == "7"; }));
    monitor.deliver (stop, 0);
    component.timerCallback();
    const auto after = juce::Time::getCurrentTime();

    std::string messages;
    ASSERT_TRUE (waitUntil ([&]
    {
        // Desk A sent the last of the three messages, so once its name is on the page the earlier
        // two can be looked for as well. The page is kept in the outer string for the checks that
        // follow.
        messages = get (webPort, "/messages");
        return messages.find ("\"source\":\"Desk A\"") != std::string::npos;
    }));

    // In the order of arrival, each with where it came from.
    const auto desk = messages.find ("\"cueNumber\":\"1.5\",\"cueList\":\"2\",\"cuePath\":\"3\"");
    const auto console7 = messages.find ("\"cueNumber\":\"7\"");
    const auto deskStop = messages.find ("\"commandName\":\"Stop\"");
    ASSERT_NE (desk, std::string::npos);
    ASSERT_NE (console7, std::string::npos);
    ASSERT_NE (deskStop, std::string::npos);
    // Positions in the text stand for the order of the messages in the answer.
    EXPECT_LT (desk, console7);
    EXPECT_LT (console7, deskStop);
    EXPECT_NE (messages.find ("\"source\":\"Desk B\"", desk), std::string::npos);
    // Finding the name somewhere is not enough. It must stand between this message's cue and the
    // next one's, which ties the source to the right message.
    EXPECT_LT (messages.find ("\"source\":\"Desk B\"", desk), console7);
    EXPECT_NE (messages.find ("\"source\":\"127.0.0.1\"", console7), std::string::npos);
    EXPECT_LT (messages.find ("\"source\":\"127.0.0.1\"", console7), deskStop);

    // Each arrival time lies within the test's own span, to the millisecond.
    const auto timeOf = [&messages] (size_t from)
    {
        // The searched text is 8 characters long, so adding 8 gives the first character of the
        // time itself; the value then runs up to the next quotation mark.
        const auto at = messages.find ("\"time\":\"", from) + 8;
        return juce::Time::fromISO8601 (messages.substr (at, messages.find ('"', at) - at));
    };

    for (const auto position : { desk, console7, deskStop })
    {
        // One millisecond of slack on either side, since the time compared has been through text
        // and back.
        EXPECT_GE (timeOf (position).toMilliseconds(), before.toMilliseconds() - 1);
        EXPECT_LE (timeOf (position).toMilliseconds(), after.toMilliseconds() + 1);
    }
}

TEST (MainComponent, WhatArrivedBeforeItClosesIsLoggedThoughNoTickShowedIt)
{
    Monitor monitor;
    TemporaryFolder logFolder;
    std::string reason;
    auto log = ShowLogWriter::open (logFolder.folder, reason);
    ASSERT_NE (log, nullptr) << reason;
    MonitorSources sources;
    sources.publisher = std::make_unique<Publisher> (nullptr, std::move (log), 1, nullptr);
    monitor.create (std::move (sources));

    monitor.deliver (goCue);
    // No tick has run since the delivery, so closing the component has to pass on what is still
    // queued. The file is read only after this, when the component and the log it was given are
    // gone.
    monitor.component.reset();

    const auto files = logFolder.folder.findChildFiles (juce::File::findFiles, false, "*.csv");
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].loadFileAsString().contains ("1.5")) << files[0].loadFileAsString();
}

TEST (MainComponent, FullScreenHidesARestingPointerAndKeepsTheFramedGeometry)
{
    Monitor monitor;
    // Built directly, since create passes no MonitorDisplay. The component is still stored in the
    // Monitor, so tick and the order of destruction work as in the other tests.
    auto& component = *(monitor.component = std::make_unique<MainComponent> (monitor.layer.createPorts(),
                                                                             monitor.settings.getChildFile ("settings.xml"),
                                                                             MonitorSources {}, MonitorDisplay { true, {} }));
    const juce::MouseCursor hidden (juce::MouseCursor::NoCursor), shown (juce::MouseCursor::NormalCursor);
    // Hidden from the start, before any move or tick.
    EXPECT_TRUE (component.getMouseCursor() == hidden);

    const juce::MouseEvent move (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), { 10.0f, 10.0f },
                                 juce::Time::getCurrentTime(), 0, false);
    component.mouseMove (move);
    EXPECT_TRUE (component.getMouseCursor() == shown);

    // Two seconds of rest hide it again; a move in between starts the rest afresh.
    monitor.tick (30);
    component.mouseMove (move);
    // By now 69 ticks have passed since the first move but only 39, or 1.95 seconds, since the
    // second. The next tick is the 40th, and 40 times 50 ms makes the two seconds.
    monitor.tick (39);
    EXPECT_TRUE (component.getMouseCursor() == shown);
    monitor.tick (1);
    EXPECT_TRUE (component.getMouseCursor() == hidden);

    // The screen's size is not saved as the window's.
    component.setSize (1600, 1200);
    // The check comes after the component is gone, so a save made while closing would be caught as
    // well.
    monitor.component = nullptr;
    EXPECT_FALSE (monitor.settings.getChildFile ("settings.xml").exists());
}

TEST (MainComponent, AFramedWindowKeepsItsPointer)
{
    Monitor monitor;
    auto& component = monitor.create();
    EXPECT_TRUE (component.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    // Five seconds, well beyond the two that hide the pointer in full screen.
    monitor.tick (100);
    EXPECT_TRUE (component.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
}
