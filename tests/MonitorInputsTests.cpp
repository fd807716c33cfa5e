#include "FakeMidiLayer.h"
#include "MonitorInputs.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    const auto stop = makeMessage ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x02, 0xf7 });

    // A Go whose cue number is its arrival time, in seconds.
    juce::MidiMessage goAt (double time)
    {
        // One decimal, so 2.0 becomes "2.0" and 1.5 becomes "1.5".
        const auto cue = juce::String (time, 1);
        juce::MemoryBlock bytes;
        const juce::uint8 header[] = { 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01 };
        bytes.append (header, sizeof (header));
        bytes.append (cue.toRawUTF8(), cue.getNumBytesAsUTF8());
        bytes.append ("\xf7", 1);
        // The time is also the message's stamp, which is what the merging goes by; the cue text
        // has no part in the order.
        return juce::MidiMessage (bytes.getData(), (int) bytes.getSize(), time);
    }

    // Inputs on stand-in ports; the message thread's part is called by hand.
    struct Inputs
    {
        explicit Inputs (juce::StringArray names = { "one" }, bool follow = false, std::shared_ptr<TimecodeBoard> timecode = {})
            : layer (std::move (names)), ports (layer.createPorts()),
              inputs (*ports, follow, nullptr, nullptr, {}, [this] (const std::string& line) { said.push_back (line); }, std::move (timecode))
        {
            // Opened here and not earlier, when all members exist: from now on deliveries may come
            // in and lines may be said.
            inputs.open();
        }

        void deliver (const juce::MidiMessage& message, int port = 0)
        {
            layer.send (port, message);
            layer.waitUntilDelivered();
        }

        std::vector<MessageQueue::Arrival> take()
        {
            std::vector<MessageQueue::Arrival> arrivals;
            inputs.takeArrivals ([&] (const MessageQueue::Arrival& arrival) { arrivals.push_back (arrival); });
            return arrivals;
        }

        void tick (int numTicks)
        {
            for (int i = 0; i < numTicks; ++i)
                inputs.tick();
        }

        // The order of these members matters. The inputs use the ports and write into said, so
        // they are declared last, which builds them after both and destroys them before both.
        FakeMidiLayer layer;
        std::unique_ptr<MidiInputPorts> ports;
        std::vector<std::string> said;
        MonitorInputs inputs;
    };
}

TEST (MonitorInputs, MidiNetworkAndSessionArrivalsAreTakenInTheOrderOfArrival)
{
    // The arrival times, in seconds, of the messages that each hand-over brings in one
    // tick: they are taken oldest first, whichever way they came.
    struct Case
    {
        // The session's times come last and have a default, so rows without a session can leave
        // them out.
        std::vector<double> midi, network;
        std::vector<double> taken;
        std::vector<double> session = {};
    };

    // Times rise within each source's list, as they would on arrival. The rows cover alternating
    // sources, a source with nothing, and equal times. In the row with all three, 1.0 and 4.0,
    // 2.0, and 3.0 and 5.0 merge into 1.0 to 5.0.
    const Case cases[] = {
        { { 1.0 },           { 2.0 },           { 1.0, 2.0 } },
        { { 2.0 },           { 1.0 },           { 1.0, 2.0 } },
        { { 1.0, 3.0 },      { 2.0 },           { 1.0, 2.0, 3.0 } },
        { { 2.0 },           { 1.0, 3.0 },      { 1.0, 2.0, 3.0 } },
        { { 1.0, 2.0, 3.0 }, { 1.5, 2.5 },      { 1.0, 1.5, 2.0, 2.5, 3.0 } },
        { { 1.5, 2.5 },      { 1.0, 2.0, 3.0 }, { 1.0, 1.5, 2.0, 2.5, 3.0 } },
        { {},                { 4.0, 5.0 },      { 4.0, 5.0 } },
        { { 4.0, 5.0 },      {},                { 4.0, 5.0 } },
        { { 2.0 },           { 2.0 },           { 2.0, 2.0 } },
        { { 1.0, 4.0 },      { 2.0 },           { 1.0, 2.0, 3.0, 4.0, 5.0 },    { 3.0, 5.0 } },
        { {},                {},                { 1.0, 2.0 },                   { 1.0, 2.0 } },
        { { 3.0 },           { 1.0 },           { 1.0, 2.0, 3.0 },              { 2.0 } },
    };

    for (const auto& c : cases)
    {
        Inputs inputs;

        // All MIDI messages go in first, then the network's, then the session's. In a row such as
        // MIDI 2.0 and network 1.0, the order of handing over is therefore the wrong one, and only
        // the time stamps can put it right.
        for (auto time : c.midi)
            inputs.deliver (goAt (time));

        for (auto time : c.network)
            inputs.inputs.handleIncomingNetworkMessage (goAt (time), "10.0.0.10");

        for (auto time : c.session)
            inputs.inputs.handleIncomingSessionMessage (goAt (time), "Mac (10.0.0.11)");

        std::vector<double> taken;
        juce::StringArray sources;

        for (const auto& arrival : inputs.take())
        {
            taken.push_back (arrival.message.getTimeStamp());
            sources.add (arrival.source);
        }

        const auto trace = "MIDI " + ::testing::PrintToString (c.midi) + ", network " + ::testing::PrintToString (c.network)
                         + ", session " + ::testing::PrintToString (c.session);
        EXPECT_EQ (taken, c.taken) << trace;
        EXPECT_EQ (sources.size(), (int) c.taken.size()) << trace;

        for (const auto& source : sources)
            EXPECT_TRUE (source == "one" || source == "10.0.0.10" || source == "Mac (10.0.0.11)") << source;

        // Each arrival is taken once.
        EXPECT_TRUE (inputs.take().empty()) << trace;
    }
}

TEST (MonitorInputs, FollowsInputsThatComeAndGoOnlyWhenAsked)
{
    for (const auto follow : { false, true })
    {
        SCOPED_TRACE (follow ? "following" : "not following");
        Inputs inputs ({ "first" }, follow);

        const auto later = inputs.layer.plugIn ("later");
        // One full span of ticks, the last of which makes the look, so a following monitor has had
        // its chance to find the new input.
        inputs.tick (MonitorInputs::ticksBetweenInputLooks);
        EXPECT_EQ (inputs.layer.isStarted (later), follow);

        // The input that was there at the start is kept either way.
        inputs.deliver (stop, 0);
        auto taken = inputs.take();
        ASSERT_EQ (taken.size(), 1u);
        EXPECT_EQ (taken[0].source, "first");

        if (! follow)
        {
            // The new input is not even listed, although the same number of ticks has passed.
            EXPECT_EQ (inputs.inputs.getMidiInputNames(), juce::StringArray ({ "first" }));
            continue;
        }

        inputs.deliver (goAt (1.0), later);
        taken = inputs.take();
        ASSERT_EQ (taken.size(), 1u);
        EXPECT_EQ (taken[0].source, "later");

        // Unplugged, it is closed; plugged in again, it is opened again.
        inputs.layer.unplug (later);
        inputs.tick (MonitorInputs::ticksBetweenInputLooks);
        EXPECT_FALSE (inputs.layer.isOpen (later));
        EXPECT_EQ (inputs.inputs.getMidiInputNames(), juce::StringArray ({ "first" }));

        // The name is the same as before, but the port is asked about by the index this call
        // returns, not by the old one.
        const auto again = inputs.layer.plugIn ("later");
        // One tick short of a span, since the last look was made on the final tick of the previous
        // one.
        inputs.tick (MonitorInputs::ticksBetweenInputLooks - 1);
        EXPECT_FALSE (inputs.layer.isStarted (again)) << "looked before its time";
        inputs.tick (1);
        ASSERT_TRUE (inputs.layer.isStarted (again));

        inputs.deliver (stop, again);
        taken = inputs.take();
        ASSERT_EQ (taken.size(), 1u);
        EXPECT_EQ (taken[0].source, "later");
        EXPECT_EQ (inputs.inputs.getMidiInputNames(), juce::StringArray ({ "first", "later" }));
    }
}

TEST (MonitorInputs, ClosingStopsEveryDelivery)
{
    Inputs inputs ({ "first", "second" });
    // Closed by a call and not by destruction, so the inputs can still be asked for their names
    // afterwards, and the list must be empty.
    inputs.inputs.close();

    EXPECT_FALSE (inputs.layer.isOpen (0));
    EXPECT_FALSE (inputs.layer.isOpen (1));
    EXPECT_TRUE (inputs.inputs.getMidiInputNames().isEmpty());
}

TEST (MonitorInputs, MidiInputsHandOnOnlyShowControl)
{
    Inputs inputs;
    // SysEx with nothing in it, too short for the bytes that mark show control. A check that read
    // them without looking at the length would run past the end.
    inputs.deliver (makeMessage ({ 0xf0, 0xf7 }));
    // Timecode, with 0x01 in the place where show control has 0x02. These inputs were given no
    // board, and still it must not be queued.
    inputs.deliver (makeMessage ({ 0xf0, 0x7f, 0x7f, 0x01, 0x01, 0x20, 0x00, 0x00, 0x00, 0xf7 }));
    inputs.deliver (juce::MidiMessage (0x90, 0x3c, 0x64));
    // Sent last, after the other three have been delivered, so they had their chance to be queued
    // before the arrivals are taken.
    inputs.deliver (stop);

    const auto taken = inputs.take();
    ASSERT_EQ (taken.size(), 1u);
    EXPECT_EQ (taken[0].message.getRawDataSize(), stop.getRawDataSize());
}

TEST (MonitorInputs, AFloodFromOneSourceLeavesRoomForAnothersGoAndIsToldByNumber)
{
    // Flooded from the network, a participant and a second MIDI input, beyond what a
    // lane holds: each of those loses its own newest, and the first input's GO goes in.
    Inputs inputs ({ "console", "noisy" });
    // Exactly 100 more than a lane takes. With nothing taken out during the loop, each flooding
    // source loses just those 100.
    const auto flood = MessageQueue::laneSlots + 100;

    for (int i = 0; i < flood; ++i)
    {
        inputs.inputs.handleIncomingNetworkMessage (goAt (1.0), "10.0.0.10");
        inputs.inputs.handleIncomingSessionMessage (goAt (1.0), "Mac (10.0.0.11)");
        // Sent without waiting, to keep the loop quick; the one wait after the loop covers all of
        // them.
        inputs.layer.send (1, goAt (1.0));
    }

    // Losses the session reports itself. They join the 100 refused by the lane of the same name,
    // giving the 103 below.
    inputs.inputs.handleSessionDrops ("Mac (10.0.0.11)", 3);
    inputs.layer.waitUntilDelivered();
    inputs.deliver (goAt (2.0), 0);

    const auto taken = inputs.take();
    // Three full lanes and the one GO. It is stamped 2.0 against the flood's 1.0, so it comes out
    // last.
    ASSERT_EQ (taken.size(), 3u * MessageQueue::laneSlots + 1);
    EXPECT_EQ (taken.back().source, "console");
    EXPECT_EQ (taken.back().message.getTimeStamp(), 2.0);

    inputs.tick (1);
    // Sorted because the order in which the sources are told is not what is tested. The network's
    // losses are told under one name, not under the sender's address, while a participant's are
    // told under its own.
    std::sort (inputs.said.begin(), inputs.said.end());
    EXPECT_EQ (inputs.said, (std::vector<std::string> { "100 message(s) from MSC over Ethernet dropped",
                                                        "100 message(s) from noisy dropped",
                                                        "103 message(s) from Mac (10.0.0.11) dropped" }));

    // Told once.
    inputs.tick (1);
    EXPECT_EQ (inputs.said.size(), 3u);
}

TEST (MonitorInputs, TimecodeTakesNoPlaceInALaneAndGoesToEachSourcesOwn)
{
    // Quarter frames far beyond what a lane holds, from a MIDI input, the network and a
    // session's participant: not one is queued or dropped, each GO after them goes in,
    // and each source's timecode runs.
    auto board = std::make_shared<TimecodeBoard>();
    // The board is shared: the inputs get one pointer to it and the test keeps the other, to read
    // it at the end.
    Inputs inputs ({ "playback" }, false, board);
    const auto numTrains = MessageQueue::laneSlots;

    for (int i = 0; i < numTrains * 8; ++i)
    {
        const auto piece = i % 8;
        // The second byte holds the piece's number in its upper half and four bits of the time in
        // its lower. Pieces 6 and 7 become 0x61 and 0x72: hour 1, and in the last piece the rate
        // bits for 25 frames. The other pieces are zero, so each train says 01:00:00:00.
        const auto quarter = makeMessage ({ 0xf1, (juce::uint8) (piece << 4 | (piece == 6 ? 1 : piece == 7 ? 2 : 0)) });
        inputs.inputs.handleIncomingNetworkMessage (quarter, "10.0.0.10");
        inputs.inputs.handleIncomingSessionMessage (quarter, "Mac (10.0.0.11)");
        inputs.layer.send (0, quarter);
    }

    // The same time in a single message: 0x21 holds the rate bits for 25 frames and hour 1. It is
    // SysEx as a GO is, but must not be queued either.
    const auto full = makeMessage ({ 0xf0, 0x7f, 0x7f, 0x01, 0x01, 0x21, 0x00, 0x00, 0x00, 0xf7 });
    inputs.inputs.handleIncomingNetworkMessage (full, "10.0.0.10");
    // The MIDI input's quarter frames must all have been handled before its GO is sent and the
    // arrivals are counted.
    inputs.layer.waitUntilDelivered();

    inputs.inputs.handleIncomingNetworkMessage (goAt (1.0), "10.0.0.10");
    inputs.inputs.handleIncomingSessionMessage (goAt (2.0), "Mac (10.0.0.11)");
    inputs.deliver (goAt (3.0), 0);

    const auto taken = inputs.take();
    ASSERT_EQ (taken.size(), 3u) << "only the GOs";

    for (const auto& arrival : taken)
        EXPECT_TRUE (isMscMessage (arrival.message.getRawData(), arrival.message.getRawDataSize()));

    // Losses are told on a tick, so without this one the list would be empty whatever had
    // happened.
    inputs.tick (1);
    EXPECT_TRUE (inputs.said.empty()) << "nothing dropped";

    const auto all = board->readAll (TimecodeBoard::getNowMs());
    // One reading for each source: the MIDI input, the network sender and the participant. Their
    // trains came in interleaved, so feeding them into one reader would have mixed up the pieces.
    ASSERT_EQ (all.size(), 3u);

    for (const auto& shown : all)
    {
        // Holds for the network sender too, although the last timecode it sent was a full message.
        EXPECT_TRUE (shown.reading.quarterFrames) << shown.source;
        EXPECT_EQ (shown.reading.time.rate, Timecode::Rate::fps25) << shown.source;
    }
}
