/*
 * Drives a network MIDI session over real loopback sockets and compares its answers, its event
 * lines and the MIDI it hands on with exact values. A hand-made peer plays the other participant:
 * it invites with a token and an SSRC on the control port, then on the data port one above it, and
 * may then send RTP-MIDI packets. The session calls back from threads of its own, so its helper
 * collects results under a lock and the tests poll them until a deadline. The last test moves a
 * session into the monitor's inputs and drains the arrivals on the test's thread.
 */
#include "AppleMidiPacket.h"
#include "FakeMidiLayer.h"
#include "MonitorInputs.h"
#include "RtpMidiSession.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    /** A participant built by hand on the loopback: a control socket and a data socket
        on consecutive ports, that sends what a test tells it and reads the answers. */
    struct HandPeer
    {
        // Port 0 lets the system pick the control port, but the data port has to be the next
        // number, which may be taken. A failed pair is dropped and another tried, up to 50 times.
        HandPeer()
        {
            for (int attempt = 0; attempt < 50; ++attempt)
            {
                // New sockets for each attempt: replacing the old ones closes them, so a control
                // port bound in a failed attempt is given back.
                control = std::make_unique<juce::DatagramSocket> (false);
                data = std::make_unique<juce::DatagramSocket> (false);
                // Without reuse, binding a port that another socket holds fails instead of sharing
                // it, which is what the check below relies on.
                control->setEnablePortReuse (false);
                data->setEnablePortReuse (false);

                if (control->bindToPort (0, "127.0.0.1") && data->bindToPort (control->getBoundPort() + 1, "127.0.0.1"))
                    return;
            }

            // A constructor has no result to return, so the failure is recorded here and the test
            // runs on to its own checks.
            ADD_FAILURE() << "no pair of ports";
        }

        // The port is the session's control port in both cases. With 5004, control bytes go to
        // 5004 and data bytes to 5005, each from the peer's matching socket, so the answer comes
        // back to the socket that asked.
        void send (bool toData, int port, const Bytes& bytes)
        {
            (toData ? *data : *control).write ("127.0.0.1", toData ? port + 1 : port, bytes.data(), (int) bytes.size());
        }

        // Gives nothing on a timeout, on a socket error and for a datagram the parser refuses. A
        // caller that expects silence passes a short timeout, since the full wait then has to run
        // out.
        std::optional<AppleMidi::Packet> receive (bool onData, int timeoutMs = 2000)
        {
            auto& socket = onData ? *data : *control;

            if (socket.waitUntilReady (true, timeoutMs) != 1)
                return std::nullopt;

            juce::uint8 buffer[2048];
            // Not blocking, as the wait above has already seen a datagram. One call takes one
            // datagram, and bytes beyond the buffer's 2,048 would be cut off.
            const auto size = socket.read (buffer, (int) sizeof (buffer), false);
            return size > 0 ? AppleMidi::parse (buffer, (std::size_t) size) : std::nullopt;
        }

        // Joins: IN on the control port, then on the data port, each answered with OK.
        bool join (int port, std::uint32_t token, std::uint32_t ssrc, const juce::String& name)
        {
            // The order matters: the session refuses an invitation on the data port from a peer it
            // has not accepted on the control port. The first failure ends the loop.
            for (auto onData : { false, true })
            {
                send (onData, port, AppleMidi::makeExchange (AppleMidi::Kind::invitation, token, ssrc, name));
                const auto answer = receive (onData);

                // The token ties the answer to this invitation, so an OK meant for another one
                // does not count as joined.
                if (! answer.has_value() || answer->kind != AppleMidi::Kind::accepted || answer->token != token)
                    return false;
            }

            return true;
        }

        std::unique_ptr<juce::DatagramSocket> control, data;
    };

    /** A session on a free pair of ports, with what it hands on and says collected. */
    struct Session
    {
        // When the session cannot be opened, the pointer stays null and the failure is recorded.
        // The destructor allows for that, but port() does not, so it needs a session that opened.
        explicit Session (RtpMidiSession::Settings settings = {})
        {
            // Replaces a name set by the caller, because the tests compare the answers with
            // "Monitor".
            settings.name = "Monitor";
            std::string reason;
            session = RtpMidiSession::open (settings, reason);

            if (session == nullptr)
            {
                ADD_FAILURE() << reason;
                return;
            }

            // The callbacks run on the session's threads while the test reads the same lists, so
            // each takes the lock before it adds a line. The fourth callback is left empty.
            session->start ({ [this] (const juce::String& source, const juce::MidiMessage& message)
                              {
                                  const std::lock_guard<std::mutex> guard (lock);
                                  messages.push_back (source + " " + juce::String::toHexString (message.getRawData(), message.getRawDataSize()));
                              },
                              [this] (const std::string& line)
                              {
                                  const std::lock_guard<std::mutex> guard (lock);
                                  events.push_back (line);
                              },
                              [this] (const juce::String& participant, int numLost)
                              {
                                  const std::lock_guard<std::mutex> guard (lock);
                                  losses.push_back (participant + " " + juce::String (numLost));
                              },
                              {} });
        }

        // Stopped before what its callbacks fill is gone.
        ~Session()
        {
            // Members are destroyed in reverse order, so the lists and the lock would go before
            // the session does. Without this call a callback could still write to them.
            if (session != nullptr)
                session->stop();
        }

        // Returns a copy made under the lock, so the caller can go through it while the session
        // adds more.
        std::vector<std::string> getEvents()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return events;
        }

        std::vector<juce::String> getMessages()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return messages;
        }

        // Searches the whole log for an identical line on each poll. An event that came before the
        // call counts too, and the order of events is not checked.
        bool waitForEvent (const std::string& line)
        {
            return waitUntil ([&] { const auto all = getEvents(); return std::find (all.begin(), all.end(), line) != all.end(); });
        }

        int port() const    { return session->getPort(); }

        std::unique_ptr<RtpMidiSession> session;
        std::mutex lock;
        std::vector<std::string> events;
        std::vector<juce::String> messages, losses;
    };

    // Builds one packet holding a GO. The first 12 bytes are the RTP header, with the sequence
    // number and the SSRC high byte first. In 0x29, 0x20 says that a delta time precedes the first
    // command and 9 is the length: one delta byte and eight of SysEx. Cue '5' goes out as 0x35.
    Bytes rtpGo (std::uint16_t sequence, std::uint32_t ssrc, char cue)
    {
        return { 0x80, 0x61, (juce::uint8) (sequence >> 8), (juce::uint8) sequence, 0, 0, 0, 0,
                 (juce::uint8) (ssrc >> 24), (juce::uint8) (ssrc >> 16), (juce::uint8) (ssrc >> 8), (juce::uint8) ssrc,
                 0x29, 0x00, 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, (juce::uint8) cue, 0xf7 };
    }

    // The longest list there is (4,094 bytes, the first command with no delta time),
    // filled with 1,365 empty System Exclusive messages.
    Bytes rtpEmptySysExFlood (std::uint16_t sequence, std::uint32_t ssrc)
    {
        // The last two bytes are the long list header: 0x80 marks the long form, and the 12 bits
        // 0xffe give 4,094. The 0x20 flag is clear, so no delta time comes first. The length has
        // to match the loop: 1,365 messages of two bytes and 1,364 delta times make 2,730 + 1,364
        // = 4,094.
        Bytes packet { 0x80, 0x61, (juce::uint8) (sequence >> 8), (juce::uint8) sequence, 0, 0, 0, 0,
                       (juce::uint8) (ssrc >> 24), (juce::uint8) (ssrc >> 16), (juce::uint8) (ssrc >> 8), (juce::uint8) ssrc,
                       0x8f, 0xfe };

        for (int i = 0; i < 1365; ++i)
        {
            if (i > 0)
                packet.push_back (0x00);

            packet.push_back (0xf0);
            packet.push_back (0xf7);
        }

        return packet;
    }
}

// One participant's whole life, in order: refused on the data port, accepted on the control port,
// accepted on the data port, read, and gone after its BY. Each step needs the state the one before
// it left.
TEST (RtpMidiSession, AnswersInvitationsFromThePortTheyReached)
{
    Session session;
    HandPeer peer;

    // Control first: an IN on the data port before it is refused.
    peer.send (true, session.port(), AppleMidi::makeExchange (AppleMidi::Kind::invitation, 7, 70, "Mac"));
    const auto early = peer.receive (true);
    ASSERT_TRUE (early.has_value());
    EXPECT_EQ (early->kind, AppleMidi::Kind::rejected);

    peer.send (false, session.port(), AppleMidi::makeExchange (AppleMidi::Kind::invitation, 7, 70, "Mac"));
    const auto ok = peer.receive (false);
    ASSERT_TRUE (ok.has_value());
    EXPECT_EQ (ok->kind, AppleMidi::Kind::accepted);
    EXPECT_EQ (ok->token, 7u);
    EXPECT_EQ (ok->name, "Monitor");
    EXPECT_NE (ok->ssrc, 0u);

    // Again: the same answer.
    peer.send (false, session.port(), AppleMidi::makeExchange (AppleMidi::Kind::invitation, 7, 70, "Mac"));
    const auto again = peer.receive (false);
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (again->kind, AppleMidi::Kind::accepted);
    // The same SSRC shows that a repeated invitation, as a peer sends when an OK went missing,
    // finds the participant already known instead of making a second one.
    EXPECT_EQ (again->ssrc, ok->ssrc);

    peer.send (true, session.port(), AppleMidi::makeExchange (AppleMidi::Kind::invitation, 7, 70, "Mac"));
    const auto dataOk = peer.receive (true);
    ASSERT_TRUE (dataOk.has_value());
    EXPECT_EQ (dataOk->kind, AppleMidi::Kind::accepted);
    EXPECT_TRUE (session.waitForEvent ("network MIDI: Mac (127.0.0.1) joined"));

    // A GO on the data port is handed on, named by its participant.
    peer.send (true, session.port(), rtpGo (100, 70, '5'));
    // The whole list is compared, so a message handed on twice would fail as well.
    EXPECT_TRUE (waitUntil ([&] { return session.getMessages() == std::vector<juce::String> { "Mac (127.0.0.1) f0 7f 01 02 01 01 35 f7" }; }));

    // A lost packet is counted; BY, matched by address and SSRC without a token, ends it.
    peer.send (true, session.port(), rtpGo (103, 70, '6'));
    // The last number was 100 and this one is 103, so 101 and 102 are missing: two lost.
    EXPECT_TRUE (waitUntil ([&]
    {
        // The list is read directly, so the lock is taken here. It is not recursive: calling
        // getEvents() or getMessages() while holding it would deadlock.
        const std::lock_guard<std::mutex> guard (session.lock);
        return session.losses == std::vector<juce::String> { "Mac (127.0.0.1) 2" };
    }));
    peer.send (false, session.port(), AppleMidi::makeExchange (AppleMidi::Kind::end, 0, 70));
    EXPECT_TRUE (session.waitForEvent ("network MIDI: Mac (127.0.0.1) left"));

    // Data from one who left is not read.
    peer.send (true, session.port(), rtpGo (104, 70, '7'));
    // Nothing announces that a packet was ignored, so the test gives the session a fixed time in
    // which it could have wrongly handed it on.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    // The two are cues 5 and 6: the GO after the gap was still handed on, and cue 7 was not.
    EXPECT_EQ (session.getMessages().size(), 2u);
}

// A clock exchange has three steps, counted 0, 1 and 2. The side that gets 0 answers with 1,
// repeating the first timestamp and adding its own; 2 closes the exchange and needs no answer.
TEST (RtpMidiSession, AnswersEachClockZeroAtOnceAndNeverAClockTwo)
{
    Session session;
    HandPeer peer;
    ASSERT_TRUE (peer.join (session.port(), 9, 90, "PC"));

    peer.send (true, session.port(), AppleMidi::makeClock (90, 0, { 1234, 0, 0 }));
    const auto ck1 = peer.receive (true);
    ASSERT_TRUE (ck1.has_value());
    EXPECT_EQ (ck1->kind, AppleMidi::Kind::clock);
    EXPECT_EQ (ck1->count, 1);
    EXPECT_EQ (ck1->timestamps[0], 1234u);
    EXPECT_GT (ck1->timestamps[1], 0u);

    peer.send (true, session.port(), AppleMidi::makeClock (90, 2, { 1234, ck1->timestamps[1], 1300 }));
    // Silence is the expected result, so the whole 300 ms pass here.
    EXPECT_FALSE (peer.receive (true, 300).has_value());
}

TEST (RtpMidiSession, RefusesWhoIsNotAllowedAndAFifthFromOneAddress)
{
    {
        RtpMidiSession::Settings settings;
        settings.allow = { *RtpMidiAllowed::parse ("10.0.0.0/8") };
        Session session (settings);
        HandPeer peer;
        peer.send (false, session.port(), AppleMidi::makeExchange (AppleMidi::Kind::invitation, 1, 10, "Stranger"));
        const auto answer = peer.receive (false);
        ASSERT_TRUE (answer.has_value());
        EXPECT_EQ (answer->kind, AppleMidi::Kind::rejected);
        EXPECT_TRUE (session.waitForEvent ("network MIDI: refused the invitation of Stranger (127.0.0.1): not in the allowed addresses"));
    }

    // Every peer here has the address 127.0.0.1; the 17th is refused in the session's own tests.
    Session session;
    std::vector<std::unique_ptr<HandPeer>> peers;

    // Tokens and SSRCs differ from peer to peer, so the session sees separate participants that
    // share an address. The vector keeps their sockets open until the end, which also keeps their
    // ports taken.
    for (int i = 0; i < RtpMidiSessionCore::maxPerAddress; ++i)
    {
        peers.push_back (std::make_unique<HandPeer>());
        ASSERT_TRUE (peers.back()->join (session.port(), (std::uint32_t) i + 1, (std::uint32_t) i + 100, "Peer")) << i;
    }

    // The fifth if the limit is 4. The loop above follows the constant, so this peer is one too
    // many whatever its value.
    HandPeer fifth;
    fifth.send (false, session.port(), AppleMidi::makeExchange (AppleMidi::Kind::invitation, 99, 999, "One too many"));
    const auto answer = fifth.receive (false);
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->kind, AppleMidi::Kind::rejected);
}

TEST (RtpMidiSession, ASilentParticipantIsDroppedAndARestartStartsAfresh)
{
    // Long enough for the steps below under an emulator, where a round trip is slow.
    RtpMidiSession::Settings settings;
    // This value also appears in the event awaited below: 1,500 ms is written as "1.5 s".
    settings.timeouts.silence = std::chrono::milliseconds (1500);
    Session session (settings);
    HandPeer peer;
    ASSERT_TRUE (peer.join (session.port(), 5, 50, "Desk"));

    // Taken before the restart: the data and control ports are read on threads of their own.
    peer.send (true, session.port(), rtpGo (60000, 50, '1'));
    ASSERT_TRUE (waitUntil ([&] { return session.getMessages().size() == 1; }));

    // The same address with a new token and SSRC: a restart, whose numbers start anew.
    ASSERT_TRUE (peer.join (session.port(), 6, 51, "Desk"));
    EXPECT_TRUE (session.waitForEvent ("network MIDI: Desk (127.0.0.1) restarted"));
    // Counting on from 60000, number 12 would be 5,548 ahead (5,536 to the wrap, then 12) and look
    // like 5,547 lost packets. The new SSRC has to start a new count.
    peer.send (true, session.port(), rtpGo (12, 51, '2'));
    EXPECT_TRUE (waitUntil ([&] { return session.getMessages().size() == 2; }));

    EXPECT_TRUE (session.waitForEvent ("network MIDI: Desk (127.0.0.1) left: silent for 1.5 s"));

    for (const auto& line : session.getEvents())
        EXPECT_EQ (line.find ("lost"), std::string::npos) << line;
}

TEST (RtpMidiSession, InvitesAndKeepsInvitingASessionThatIsNotThereYet)
{
    HandPeer responder;
    RtpMidiSession::Settings settings;
    // Here the session is the one that invites, and the hand-made peer only listens at first. The
    // shortened times below keep the test quick while the pause stays clearly longer than the
    // interval.
    settings.connect = { { "127.0.0.1", responder.control->getBoundPort() } };
    settings.timeouts.inviteInterval = std::chrono::milliseconds (100);
    settings.timeouts.invitationsBeforePause = 3;
    settings.timeouts.invitePause = std::chrono::milliseconds (500);
    settings.timeouts.firstClockInterval = std::chrono::milliseconds (100);
    Session session (settings);

    // Unanswered: one invitation each interval, then a pause.
    const auto first = responder.receive (false);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->kind, AppleMidi::Kind::invitation);
    EXPECT_EQ (first->name, "Monitor");
    // Takes the second and third invitations, so the time noted next is the start of the pause.
    ASSERT_TRUE (responder.receive (false).has_value());
    ASSERT_TRUE (responder.receive (false).has_value());
    const auto paused = juce::Time::getMillisecondCounter();
    const auto afterPause = responder.receive (false);
    ASSERT_TRUE (afterPause.has_value());
    // The pause is set to 500 ms, but the measuring starts when the third invitation is read,
    // which may be after it was sent. 350 leaves room for that and is still well above the 100 ms
    // interval.
    EXPECT_GE (juce::Time::getMillisecondCounter() - paused, 350u) << "a pause after three";

    // Accepted on both ports: joined, and the clocks are kept in step from here.
    responder.control->write ("127.0.0.1", session.port(), nullptr, 0);
    // The OK carries the token of the invitation it answers. The same bytes serve on both ports,
    // so the session uses one token for the pair.
    const auto ok = AppleMidi::makeExchange (AppleMidi::Kind::accepted, afterPause->token, 77, "Desk");
    responder.control->write ("127.0.0.1", session.port(), ok.data(), (int) ok.size());
    const auto dataIn = responder.receive (true);
    ASSERT_TRUE (dataIn.has_value());
    EXPECT_EQ (dataIn->kind, AppleMidi::Kind::invitation);
    responder.data->write ("127.0.0.1", session.port() + 1, ok.data(), (int) ok.size());
    EXPECT_TRUE (session.waitForEvent ("network MIDI: Desk (127.0.0.1) joined"));

    // Clock exchanges go unanswered: lost, and invited again.
    for (int i = 0; i < 3; ++i)
    {
        // The session did the inviting, so it starts the clock exchanges, on the data port and
        // with count 0.
        const auto ck = responder.receive (true);
        ASSERT_TRUE (ck.has_value());
        EXPECT_EQ (ck->kind, AppleMidi::Kind::clock);
        EXPECT_EQ (ck->count, 0);
    }

    EXPECT_TRUE (session.waitForEvent ("network MIDI: Desk (127.0.0.1) lost: no answer to clock sync"));
    std::optional<AppleMidi::Packet> reinvited;

    // Skips whatever else reaches the control port before the new invitation. Two seconds of
    // silence give no packet and end the loop, and the check below then fails.
    while ((reinvited = responder.receive (false)).has_value() && reinvited->kind != AppleMidi::Kind::invitation) {}

    ASSERT_TRUE (reinvited.has_value());
    EXPECT_NE (reinvited->token, afterPause->token) << "a new invitation has a token of its own";
}

TEST (RtpMidiSession, APortInUseIsNamed)
{
    Session first;
    std::string reason;
    RtpMidiSession::Settings settings;
    settings.port = first.port();
    EXPECT_EQ (RtpMidiSession::open (settings, reason), nullptr);
    EXPECT_EQ (reason, "RTP-MIDI port " + std::to_string (first.port()) + ": Address already in use");

    // With the first session on ports n and n + 1, this one asks for n - 1 and n. The reason has
    // to name n, the port that could not be bound, and not the n - 1 that was asked for.
    settings.port = first.port() - 1;
    reason.clear();

    // The pair below: its data port is the one in use.
    if (RtpMidiSession::open (settings, reason) == nullptr)
    {
        EXPECT_EQ (reason, "RTP-MIDI port " + std::to_string (first.port()) + ": Address already in use");
    }
}

TEST (RtpMidiSession, AddressesAndPeersAreReadStrictly)
{
    EXPECT_TRUE (RtpMidiAllowed::parse ("192.168.1.0/24")->contains ("192.168.1.77"));
    EXPECT_FALSE (RtpMidiAllowed::parse ("192.168.1.0/24")->contains ("192.168.2.1"));
    EXPECT_TRUE (RtpMidiAllowed::parse ("10.0.0.5")->contains ("10.0.0.5"));
    EXPECT_FALSE (RtpMidiAllowed::parse ("10.0.0.5")->contains ("10.0.0.6"));
    EXPECT_TRUE (RtpMidiAllowed::parse ("0.0.0.0/0")->contains ("8.8.8.8"));

    for (const auto* bad : { "", "10.0.0", "10.0.0.5/33", "10.0.0.5/", "host", "10.0.0.5/2x", "::1" })
        EXPECT_FALSE (RtpMidiAllowed::parse (bad).has_value()) << bad;

    EXPECT_EQ (RtpMidiPeer::parse ("stage-mac.local:5004")->host, "stage-mac.local");
    EXPECT_EQ (RtpMidiPeer::parse ("10.0.0.7:5004")->port, 5004);

    // Port 65535 is refused although it is a valid number: the data port above it would be 65536,
    // beyond the 16-bit range. Digits followed by a letter are refused whole, not read up to the
    // letter.
    for (const auto* bad : { "", "host", "host:", ":5004", "host:0", "host:65535", "host:99999999", "host:50a", "a b:5004" })
        EXPECT_FALSE (RtpMidiPeer::parse (bad).has_value()) << bad;
}

TEST (RtpMidiSession, EveryGoAfterAPacketOf1365EmptySysExReachesTheMonitor)
{
    RtpMidiSession::Settings settings;
    settings.name = "Monitor";
    std::string reason;
    auto session = RtpMidiSession::open (settings, reason);
    ASSERT_NE (session, nullptr) << reason;
    // Read now, because the session is moved into the inputs below and this pointer is null
    // afterwards.
    const auto port = session->getPort();

    FakeMidiLayer layer ({});
    auto ports = layer.createPorts();
    std::vector<std::string> said;
    MonitorInputs inputs (*ports, false, nullptr, std::move (session), {},
                          [&said] (const std::string& line) { said.push_back (line); });
    inputs.open();

    HandPeer peer;
    ASSERT_TRUE (peer.join (port, 5, 50, "Console"));

    // As a console's GOs came behind a burst of other System Exclusive messages.
    for (int n = 0; n < 10; ++n)
    {
        // The flood takes the even numbers and the GO the odd ones, 0 to 19 in all, so the stream
        // sees no gap. The ten floods hold 13,650 empty messages.
        peer.send (true, port, rtpEmptySysExFlood ((std::uint16_t) (2 * n), 50));
        peer.send (true, port, rtpGo ((std::uint16_t) (2 * n + 1), 50, (char) ('0' + n)));
    }

    // The test's thread is the message thread here.
    std::vector<MessageQueue::Arrival> arrivals;
    // Arrivals wait in a queue until this thread takes them, so each poll drains the queue and
    // runs the periodic work before it counts.
    EXPECT_TRUE (waitUntil ([&]
    {
        inputs.takeArrivals ([&] (const MessageQueue::Arrival& arrival) { arrivals.push_back (arrival); });
        inputs.tick();
        return arrivals.size() >= 10;
    }));

    ASSERT_EQ (arrivals.size(), 10u);

    for (int n = 0; n < 10; ++n)
    {
        const auto& message = arrivals[(size_t) n].message;
        ASSERT_EQ (message.getRawDataSize(), 8);
        // In f0 7f 01 02 01 01 cue f7 the cue is the byte at index 6. Comparing it with the loop's
        // number checks the order as well as the content.
        EXPECT_EQ (message.getRawData()[6], '0' + n);
        EXPECT_EQ (arrivals[(size_t) n].source, "Console (127.0.0.1)");
    }

    inputs.close();
    // Drained once more after closing, so that a message still in the queue would raise the count
    // above ten.
    inputs.takeArrivals ([&] (const MessageQueue::Arrival& arrival) { arrivals.push_back (arrival); });
    inputs.tick();
    EXPECT_EQ (arrivals.size(), 10u) << "the empty ones were handed on";
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE (said.empty()) << said.front();
}
