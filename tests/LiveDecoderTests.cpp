/*
 * Runs decodeLive on a thread of its own, feeds it from a fake MIDI layer, from datagrams over the
 * loopback, or from both, and compares all it printed with the expected text. LiveRun holds the
 * thread and the two streams, which a test can read while the decoder is still writing. A test
 * sends, waits until the line it expects has appeared, and calls finish() before it compares the
 * complete output. The last two tests check which reasons UdpReceiver gives when it cannot open a
 * port.
 */
#include "FakeMidiLayer.h"
#include "LiveDecoder.h"
#include "LoopbackConsole.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace
{
    // Text that one thread writes and another reads while it is being written.
    class SharedText final : public std::streambuf
    {
    public:
        // Returns a copy made under the lock, as the decoder's thread may append at the same
        // moment.
        std::string get() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return text;
        }

    private:
        // The buffer is given no storage of its own, so characters arrive here or in xsputn and
        // can be read at once, without a flush.
        int_type overflow (int_type c) override
        {
            if (c != traits_type::eof())
            {
                const std::lock_guard<std::mutex> guard (lock);
                text += traits_type::to_char_type (c);
            }

            return c;
        }

        // Takes the lock once for the whole block, so a reader never sees half of one.
        std::streamsize xsputn (const char* data, std::streamsize size) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            text.append (data, (size_t) size);
            return size;
        }

        mutable std::mutex lock;
        std::string text;
    };

    // decodeLive on a thread of its own, as the decode tool runs it, until finish().
    class LiveRun
    {
    public:
        // Sources and options are copied into the thread, as the arguments may be temporaries. The
        // ports and the receiver are only pointed to, so a test has to declare them before the
        // run.
        explicit LiveRun (LiveSources sources, OutputOptions options = {})
            : thread ([this, sources, options] { status = decodeLive (sources, options, out, err, stop); })
        {
        }

        // An ASSERT that fails leaves the test before finish(); the thread must still be stopped
        // here, since destroying a joinable std::thread ends the program.
        ~LiveRun()
        {
            if (thread.joinable())
                finish();
        }

        int finish()
        {
            // Must come before the join, as the decoder runs until it sees this.
            stop = true;
            thread.join();
            return status;
        }

        std::string getOut() const  { return outText.get(); }
        std::string getErr() const  { return errText.get(); }

    private:
        SharedText outText, errText;
        std::ostream out { &outText }, err { &errText };
        std::atomic<bool> stop { false };
        // Written by the thread and read only after the join, so it needs no lock.
        int status = -1;
        // Declared last: it uses the streams, the stop flag and the status from the moment it is
        // constructed.
        std::thread thread;
    };

    bool contains (const std::string& text, const std::string& part)
    {
        return text.find (part) != std::string::npos;
    }

    int countLines (const std::string& text)
    {
        return (int) std::count (text.begin(), text.end(), '\n');
    }

    // MSC for device 1, format 1 (lighting), command 1 (GO), with the cue as text: 0x31 is the
    // character "1".
    const auto go = makeMessage ({ 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, 0x31, 0xf7 });
}

TEST (LiveDecoder, InputsAreDecodedAndNamedUntilStopped)
{
    FakeMidiLayer layer ({ "Desk A", "Desk B" });
    auto ports = layer.createPorts();
    LiveRun run ({ ports.get() });

    ASSERT_TRUE (waitUntil ([&] { return layer.isStarted (0) && layer.isStarted (1); }));
    layer.send (0, go);
    // A note-on is no MSC and must leave no trace in the output; the next message shows that this
    // input still delivers.
    layer.send (1, makeMessage ({ 0x90, 0x3c, 0x64 }));
    layer.send (1, makeMessage ({ 0xf0, 0x7f, 0x02, 0x02, 0x10, 0x02, 0xf7 }));
    layer.waitUntilDelivered();

    EXPECT_EQ (run.finish(), 0);
    EXPECT_EQ (run.getOut(), "[Desk A] Id: 1 | Lighting | Go | 1\n[Desk B] Id: 2 | Sound | Stop\n");
    EXPECT_EQ (run.getErr(), "cindravox-decode: listening on Desk A, Desk B\n");
    // Both inputs must have been closed by the time decodeLive returns.
    EXPECT_FALSE (layer.isOpen (0) || layer.isOpen (1));
}

TEST (LiveDecoder, OneInputIsNotNamedAndWithNoInputItSaysSoAndWaitsForOne)
{
    {
        // The second list holds the indexes of inputs that refuse to open, here 1 for "Broken".
        FakeMidiLayer layer ({ "Desk A", "Broken" }, { 1 });
        auto ports = layer.createPorts();
        LiveRun run ({ ports.get() });

        ASSERT_TRUE (waitUntil ([&] { return layer.isStarted (0); }));
        layer.send (0, go);
        layer.waitUntilDelivered();
        run.finish();

        // No "[Desk A]" in front: two inputs were found, but only one could be opened.
        EXPECT_EQ (run.getOut(), "Id: 1 | Lighting | Go | 1\n");
        EXPECT_EQ (run.getErr(), "cindravox-decode: Broken: cannot be opened\ncindravox-decode: listening on Desk A\n");
    }

    FakeMidiLayer none ({});
    auto ports = none.createPorts();
    LiveSources sources { ports.get() };
    // A short interval, so that the input plugged in below is noticed soon.
    sources.rescanInterval = std::chrono::milliseconds (20);
    LiveRun run (sources);
    ASSERT_TRUE (waitUntil ([&] { return contains (run.getErr(), "no MIDI inputs"); }));

    const auto desk = none.plugIn ("Desk A");
    ASSERT_TRUE (waitUntil ([&] { return none.isStarted (desk); }));
    none.send (desk, go);
    none.waitUntilDelivered();
    ASSERT_TRUE (waitUntil ([&] { return countLines (run.getOut()) == 1; }));

    EXPECT_EQ (run.finish(), 0);
    EXPECT_EQ (run.getOut(), "Id: 1 | Lighting | Go | 1\n");
    EXPECT_EQ (run.getErr(), "cindravox-decode: no MIDI inputs: waiting for one to be plugged in\n"
                             "cindravox-decode: listening on Desk A\n");
}

TEST (LiveDecoder, InputsThatComeAndGoAreFollowed)
{
    // Index 3 does not exist yet. Desk A is 0, the two called Desk B become 1 and 2, and "Broken",
    // plugged in fourth, gets 3 and will not open.
    FakeMidiLayer layer ({ "Desk A" }, { 3 });
    auto ports = layer.createPorts();
    LiveSources sources { ports.get() };
    sources.rescanInterval = std::chrono::milliseconds (20);
    LiveRun run (sources);
    ASSERT_TRUE (waitUntil ([&] { return layer.isStarted (0); }));

    // A new input is opened and announced; one of the same name is told apart.
    const auto b = layer.plugIn ("Desk B");
    ASSERT_TRUE (waitUntil ([&] { return layer.isStarted (b); }));
    const auto b2 = layer.plugIn ("Desk B");
    ASSERT_TRUE (waitUntil ([&] { return layer.isStarted (b2); }));

    layer.send (b, go);
    layer.send (b2, makeMessage ({ 0xf0, 0x7f, 0x02, 0x02, 0x10, 0x02, 0xf7 }));
    layer.waitUntilDelivered();
    // Both lines must be out before inputs change again, so that the order of the output is
    // settled.
    ASSERT_TRUE (waitUntil ([&] { return countLines (run.getOut()) == 2; }));

    // One that will not open is said once, not at every look.
    layer.plugIn ("Broken");
    ASSERT_TRUE (waitUntil ([&] { return contains (run.getErr(), "Broken"); }));
    // Time for about ten looks at 20 ms each; a message repeated at each look would show in the
    // comparison at the end.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    // One that goes away is closed and announced; the others keep delivering.
    layer.unplug (0);
    ASSERT_TRUE (waitUntil ([&] { return ! layer.isOpen (0); }));
    layer.send (b, go);
    layer.waitUntilDelivered();
    ASSERT_TRUE (waitUntil ([&] { return countLines (run.getOut()) == 3; }));

    EXPECT_EQ (run.finish(), 0);
    EXPECT_EQ (run.getOut(), "[Desk B] Id: 1 | Lighting | Go | 1\n"
                             "[Desk B (2)] Id: 2 | Sound | Stop\n"
                             "[Desk B] Id: 1 | Lighting | Go | 1\n");
    // Compared as a whole, so a second "Broken" or an input announced twice fails as well.
    EXPECT_EQ (run.getErr(), "cindravox-decode: listening on Desk A\n"
                             "cindravox-decode: listening on Desk B\n"
                             "cindravox-decode: listening on Desk B (2)\n"
                             "cindravox-decode: Broken: cannot be opened\n"
                             "cindravox-decode: Desk A went away\n");
    EXPECT_FALSE (layer.isOpen (b) || layer.isOpen (b2));
}

TEST (LiveDecoder, DatagramBurstsAreAllPrintedInOrderAndNamedBySender)
{
    auto receiver = openLoopbackReceiver();
    ASSERT_NE (receiver, nullptr);
    Console console (*receiver);
    LiveRun run ({ nullptr, receiver.get() });

    constexpr int numBursts = 3, burstSize = 100;
    std::string expected;

    for (int burst = 0; burst < numBursts; ++burst)
    {
        for (int i = 0; i < burstSize; ++i)
        {
            // Cues are numbered through all bursts, 1 to 300, so a lost, doubled or swapped
            // datagram shows.
            const auto cue = std::to_string (burst * burstSize + i + 1);
            console.send (mscDatagram (cue));
            expected += "[127.0.0.1] Id: 1 | Lighting | Go | " + cue + "\n";

            // True for 0, 25, 50 and 75, four in each burst. With the empty datagram at 60 that
            // makes five, and 15 in three bursts, the number reported at the end.
            if (i % 25 == 0)
                console.send ({ 'n', 'o', 't', ' ', 'M', 'S', 'C' });

            if (i == 60)
                console.send ({});
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    // The last datagram sent is a cue. Once its line is out, the strays sent before it have been
    // read too and the count of them is complete.
    ASSERT_TRUE (waitUntil ([&] { return countLines (run.getOut()) >= numBursts * burstSize; })) << run.getOut();
    EXPECT_EQ (run.finish(), 0);
    EXPECT_EQ (run.getOut(), expected);
    EXPECT_EQ (run.getErr(), "cindravox-decode: listening on UDP port " + std::to_string (receiver->getPort()) + " on 127.0.0.1\n"
                             "cindravox-decode: 15 datagram(s) that were not MSC over Ethernet ignored\n");
}

TEST (LiveDecoder, MidiAndDatagramsTogetherNameEveryLine)
{
    auto receiver = openLoopbackReceiver();
    ASSERT_NE (receiver, nullptr);
    Console console (*receiver);
    FakeMidiLayer layer ({ "Desk A" });
    auto ports = layer.createPorts();
    OutputOptions json;
    json.format = CaptureFormat::json;
    LiveRun run ({ ports.get(), receiver.get() }, json);

    ASSERT_TRUE (waitUntil ([&] { return layer.isStarted (0); }));
    layer.send (0, go);
    layer.waitUntilDelivered();
    // MIDI and datagrams arrive by separate ways with no order between them, so the second is sent
    // only when the first has been printed.
    ASSERT_TRUE (waitUntil ([&] { return countLines (run.getOut()) == 1; }));
    console.send (mscDatagram ("7"));
    ASSERT_TRUE (waitUntil ([&] { return countLines (run.getOut()) == 2; }));

    EXPECT_EQ (run.finish(), 0);
    const auto fields = std::string ("{\"deviceId\":1,\"commandFormat\":1,\"commandFormatName\":\"Lighting\",\"command\":1,"
                                     "\"commandName\":\"Go\",");
    // The lines differ in their origin: "port" names the MIDI input, "sender" the address a
    // datagram came from.
    EXPECT_EQ (run.getOut(), fields + "\"cueNumber\":\"1\",\"cueList\":\"\",\"cuePath\":\"\",\"port\":\"Desk A\",\"department\":\"lighting.1\"}\n"
                           + fields + "\"cueNumber\":\"7\",\"cueList\":\"\",\"cuePath\":\"\",\"sender\":\"127.0.0.1\",\"department\":\"lighting.1\"}\n");
}

TEST (LiveDecoder, DatagramsAreDecodedThoughThereIsNoMidiInput)
{
    auto receiver = openLoopbackReceiver();
    ASSERT_NE (receiver, nullptr);
    Console console (*receiver);
    FakeMidiLayer none ({});
    auto ports = none.createPorts();
    LiveRun run ({ ports.get(), receiver.get() });

    // The decoder is now waiting for an input to be plugged in, and must still read datagrams
    // meanwhile.
    ASSERT_TRUE (waitUntil ([&] { return contains (run.getErr(), "no MIDI inputs: waiting"); }));
    console.send (mscDatagram ("1.5"));
    ASSERT_TRUE (waitUntil ([&] { return countLines (run.getOut()) == 1; }));

    EXPECT_EQ (run.finish(), 0);
    EXPECT_EQ (run.getOut(), "[127.0.0.1] Id: 1 | Lighting | Go | 1.5\n");
}

TEST (UdpReceiver, APortInUseIsRefusedWithTheReason)
{
    // Stays open to the end of the test, so its port is taken each time it is asked for again.
    auto first = openLoopbackReceiver();
    ASSERT_NE (first, nullptr);

    for (const auto* address : { "", "127.0.0.1" })
    {
        std::string reason;
        EXPECT_EQ (UdpReceiver::open (first->getPort(), address, reason), nullptr) << address;
        // This runs on Windows too, so the wording has to be the same there.
        EXPECT_EQ (reason, "Address already in use") << address;
    }

    EXPECT_EQ (UdpReceiver::describe (6004, {}), "UDP port 6004");
    EXPECT_EQ (UdpReceiver::describe (6004, "10.0.0.2"), "UDP port 6004 on 10.0.0.2");
}

TEST (UdpReceiver, AnAddressThatIsNotThisMachinesIsRefusedWithTheReason)
{
   #if JUCE_WINDOWS
    if (GetProcAddress (GetModuleHandleA ("ntdll.dll"), "wine_get_version") != nullptr)
        GTEST_SKIP() << "Wine binds a socket to any address; Windows itself refuses one that is not the machine's";
   #endif

    // 192.0.2.1 is set aside for documentation, and is no address of this machine.
    std::string reason;
    // Port 0 asks the system for any free port, so only the address can be the cause of the
    // refusal.
    EXPECT_EQ (UdpReceiver::open (0, "192.0.2.1", reason), nullptr);
    EXPECT_EQ (reason, "Cannot assign requested address");
}
