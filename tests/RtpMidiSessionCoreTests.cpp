/*
 * Drives the network MIDI session through joining, refusals, clock exchange, silence, lookups and
 * lost packets. The session takes datagrams and ticks together with the time, and puts what it
 * wants sent, said or looked up into an output. A driver holds the session, that output and a
 * clock it moves by hand, so timeouts of a minute are tested at once and to the millisecond. The
 * tests feed in packets, move the clock and take out what has gathered. Output stays until it is
 * taken, so a test clears what it does not check before the step it does.
 */
#include "RtpMidiSessionCore.h"

#include <gtest/gtest.h>

// The session's decisions, driven with a clock of the test's own: no socket, no thread,
// and no real time passes.

namespace
{
    using Core = RtpMidiSessionCore;
    using Port = Core::Port;
    using Bytes = std::vector<juce::uint8>;
    using namespace std::chrono_literals;

    // The control port of the other side; its data port is the one above, 5005.
    constexpr int consolePort = 5004;

    Bytes exchange (AppleMidi::Kind kind, std::uint32_t token, std::uint32_t ssrc, const juce::String& name = {})
    {
        return AppleMidi::makeExchange (kind, token, ssrc, name);
    }

    // An RTP packet with one GO as its MIDI content. The sequence number and SSRC are written high
    // byte first, and the timestamp is left at zero. The low four bits of 0x29 give the length of
    // what follows: nine bytes, a delta time of zero and eight of SysEx. A cue of two characters
    // would need that number raised.
    Bytes rtpGo (std::uint16_t sequence, std::uint32_t ssrc, char cue)
    {
        return { 0x80, 0x61, (juce::uint8) (sequence >> 8), (juce::uint8) sequence, 0, 0, 0, 0,
                 (juce::uint8) (ssrc >> 24), (juce::uint8) (ssrc >> 16), (juce::uint8) (ssrc >> 8), (juce::uint8) ssrc,
                 0x29, 0x00, 0xf0, 0x7f, 0x01, 0x02, 0x01, 0x01, (juce::uint8) cue, 0xf7 };
    }

    struct Sent
    {
        Port from;
        juce::String address;
        int port;
        AppleMidi::Packet packet;
    };

    /** The session, the test's clock, and everything it answered since the last look. */
    struct Driver
    {
        // The lambda sets the name before the session is constructed, as the session takes its
        // settings only there. A name given by a test is overwritten, so answers carry "Monitor"
        // throughout.
        explicit Driver (Core::Settings settings = {})
            : core ([&]
                    {
                        settings.name = "Monitor";
                        return settings;
                    }())
        {
        }

        void receive (Port on, const juce::String& address, int port, const Bytes& bytes)
        {
            core.receive (on, address, port, bytes.data(), bytes.size(), now, out);
        }

        // Control IN, then data IN, from address:port and the port above.
        void join (const juce::String& address, std::uint32_t token, std::uint32_t ssrc, const juce::String& name = "Desk",
                   int port = consolePort)
        {
            receive (Port::control, address, port, exchange (AppleMidi::Kind::invitation, token, ssrc, name));
            receive (Port::data, address, port + 1, exchange (AppleMidi::Kind::invitation, token, ssrc, name));
        }

        // The clock moves on, with a tick each time the session asks for one.
        void advance (Core::Time by)
        {
            // The clock stops at each time the session asked for, instead of going straight to the
            // end, so every tick sees the time it would have in real use. Advancing by 0 ms runs
            // just what is due now.
            const auto until = now + by;

            for (int ticks = 0; core.getNextTick() <= until; ++ticks)
            {
                ASSERT_LT (ticks, 10000) << "the session asks for ticks without end";
                // A tick that was due earlier must not turn the clock back.
                now = std::max (now, core.getNextTick());
                core.tick (now, out);
            }

            now = until;
        }

        std::vector<Sent> takeSent()
        {
            std::vector<Sent> sent;

            // Datagrams that do not parse as session packets are left out of the result, and all
            // are cleared. Lookups and news stay where they are.
            for (const auto& datagram : out.sends)
                if (auto packet = AppleMidi::parse (datagram.bytes.data(), datagram.bytes.size()))
                    sent.push_back ({ datagram.from, datagram.address, datagram.port, *packet });

            out.sends.clear();
            return sent;
        }

        // The one answer since the last look, of the kind expected; fails otherwise.
        std::optional<Sent> takeOne()
        {
            auto sent = takeSent();

            if (sent.size() != 1)
            {
                ADD_FAILURE() << sent.size() << " datagrams sent, not one";
                return std::nullopt;
            }

            return sent.front();
        }

        std::vector<std::string> takeLines()
        {
            std::vector<std::string> lines;

            for (const auto& news : out.news)
                if (news.kind == Core::News::Kind::line)
                    lines.push_back (news.line);

            // Only the lines are removed. Messages and losses stay for whoever takes them next.
            out.news.erase (std::remove_if (out.news.begin(), out.news.end(),
                                            [] (const auto& news) { return news.kind == Core::News::Kind::line; }),
                            out.news.end());
            return lines;
        }

        std::vector<juce::String> takeMessages()
        {
            std::vector<juce::String> messages;

            for (const auto& news : out.news)
                if (news.kind == Core::News::Kind::message)
                    messages.push_back (news.source + " " + juce::String::toHexString (news.message.data(), (int) news.message.size()));

            // Clears all news, lines and losses included, so a test that wants those has to read
            // them before the messages.
            out.news.clear();
            return messages;
        }

        Core core;
        // The session's clock starts at a time other than zero, so a zero can't pass for the
        // current time.
        Core::Time now { 1000000 };
        Core::Output out;
    };

    // No answer counts as kind "other", so a missing datagram fails the comparison instead of
    // being read through an empty optional.
    AppleMidi::Kind kindOf (const std::optional<Sent>& sent)
    {
        return sent.has_value() ? sent->packet.kind : AppleMidi::Kind::other;
    }
}

TEST (RtpMidiSessionCore, InvitationsAreAnsweredByTheRulesOfTheirPort)
{
    struct Step
    {
        const char* what;
        Port on;
        juce::String address;
        std::uint32_t token, ssrc;
        AppleMidi::Kind answer;
    };

    // The rows run in order against one session and each depends on those before it: data is
    // refused in the first row, and accepted in the sixth only because control was accepted in
    // between. The two refusals before that must not spoil the half-open invitation.
    const Step steps[] =
    {
        { "data before control: refused",               Port::data,    "10.0.0.2", 7, 70, AppleMidi::Kind::rejected },
        { "control: accepted",                          Port::control, "10.0.0.2", 7, 70, AppleMidi::Kind::accepted },
        { "control again: the same answer",             Port::control, "10.0.0.2", 7, 70, AppleMidi::Kind::accepted },
        { "data with another token: refused",           Port::data,    "10.0.0.2", 8, 70, AppleMidi::Kind::rejected },
        { "data from another address: refused",         Port::data,    "10.0.0.3", 7, 70, AppleMidi::Kind::rejected },
        { "data: accepted, joined",                     Port::data,    "10.0.0.2", 7, 70, AppleMidi::Kind::accepted },
        { "data again: accepted",                       Port::data,    "10.0.0.2", 7, 70, AppleMidi::Kind::accepted },
    };

    Driver driver;

    for (const auto& step : steps)
    {
        // The session has to answer to the port a datagram came from, so each row uses the
        // sender's matching port and checks it below.
        const auto port = step.on == Port::control ? consolePort : consolePort + 1;
        driver.receive (step.on, step.address, port, exchange (AppleMidi::Kind::invitation, step.token, step.ssrc, "Desk"));
        const auto answer = driver.takeOne();
        ASSERT_TRUE (answer.has_value()) << step.what;
        EXPECT_EQ (answer->packet.kind, step.answer) << step.what;
        EXPECT_EQ (answer->from, step.on) << step.what << ": answered from the port it reached";
        EXPECT_EQ (answer->address, step.address) << step.what;
        EXPECT_EQ (answer->port, port) << step.what;
        EXPECT_EQ (answer->packet.token, step.token) << step.what;
        EXPECT_EQ (answer->packet.name, "Monitor") << step.what;
    }

    // One line although data was accepted twice: a repeated invitation gets its answer again but
    // is no second joining.
    EXPECT_EQ (driver.takeLines(), std::vector<std::string> { "network MIDI: Desk (10.0.0.2) joined" });
}

TEST (RtpMidiSessionCore, PlacesAreLimitedInAllAndByAddressAndHalfOpenOnesExpire)
{
    Driver driver;

    // Sixteen half-open invitations from four addresses, which never go on to the data port.
    for (int i = 0; i < Core::maxParticipants; ++i)
    {
        const auto address = "10.0.1." + juce::String (i / Core::maxPerAddress + 1);
        driver.receive (Port::control, address, 6000 + i, exchange (AppleMidi::Kind::invitation, (std::uint32_t) i, (std::uint32_t) i));
        EXPECT_EQ (kindOf (driver.takeOne()), AppleMidi::Kind::accepted) << i;
    }

    // The console: refused while the places are held, with one line for both refusals.
    driver.receive (Port::control, "10.0.0.2", consolePort, exchange (AppleMidi::Kind::invitation, 1, 10, "Desk"));
    EXPECT_EQ (kindOf (driver.takeOne()), AppleMidi::Kind::rejected);
    // Still short of the five seconds after which half-open invitations expire. The 200 ms further
    // down bring it to 5.1 s.
    driver.advance (4900ms);
    driver.receive (Port::control, "10.0.0.2", consolePort, exchange (AppleMidi::Kind::invitation, 1, 10, "Desk"));
    EXPECT_EQ (kindOf (driver.takeOne()), AppleMidi::Kind::rejected);
    EXPECT_EQ (driver.takeLines(), std::vector<std::string> { "network MIDI: refused the invitation of Desk (10.0.0.2): all 16 places are taken" });

    // Five seconds after they began, the half-open ones are gone: the console joins.
    driver.advance (200ms);
    driver.join ("10.0.0.2", 1, 10);
    const auto answers = driver.takeSent();
    ASSERT_EQ (answers.size(), 2u);
    EXPECT_EQ (answers[0].packet.kind, AppleMidi::Kind::accepted);
    EXPECT_EQ (answers[1].packet.kind, AppleMidi::Kind::accepted);

    // Four places from one address, not five; the refusals within the minute are counted.
    for (int i = 0; i < 6; ++i)
    {
        // Each try has its own token, SSRC and pair of ports, so they count as six participants
        // and not as one that repeats itself.
        driver.join ("10.0.0.9", (std::uint32_t) (100 + i), (std::uint32_t) (100 + i), "Rack", 7000 + 2 * i);
        const auto sent = driver.takeSent();
        ASSERT_FALSE (sent.empty());
        // The first answer is the one to the control invitation, which decides: i from 0 to 3 is
        // accepted, 4 and 5 are refused.
        EXPECT_EQ (sent.front().packet.kind, i < Core::maxPerAddress ? AppleMidi::Kind::accepted : AppleMidi::Kind::rejected) << i;
    }

    EXPECT_EQ (driver.takeLines().size(), 5u) << "the console and four racks joined, and no refusal said within the minute";
    // 5.1 s have passed since the first refusal, so this reaches 60.1 s and its minute is over.
    // The three are the console's second try and the racks with i of 4 and 5; refusals on the data
    // port do not add to them. Those who joined have been silent for only 55 s, so no line says
    // that one left.
    driver.advance (55s);
    EXPECT_EQ (driver.takeLines(), std::vector<std::string> { "network MIDI: 3 more invitation(s) refused in the last 60 s" });
}

TEST (RtpMidiSessionCore, ClocksAreAnsweredAndBYIsMatchedByAddressAndSsrc)
{
    Driver driver;
    driver.join ("10.0.0.2", 9, 90, "PC");
    driver.takeSent();

    // CK0 is answered with CK1 at once; CK1 (an answer to ours) with CK2; CK2 with nothing.
    driver.receive (Port::data, "10.0.0.2", consolePort + 1, AppleMidi::makeClock (90, 0, { 1234, 0, 0 }));
    const auto ck1 = driver.takeOne();
    ASSERT_TRUE (ck1.has_value());
    EXPECT_EQ (ck1->packet.count, 1);
    EXPECT_EQ (ck1->packet.timestamps[0], 1234u);
    // Session timestamps count in units of 100 microseconds. The clock has not moved since the
    // start, so 1000000 gives 10000.
    EXPECT_EQ (ck1->packet.timestamps[1], (std::uint64_t) driver.now.count() / 100);
    EXPECT_EQ (ck1->from, Port::data);

    driver.receive (Port::data, "10.0.0.2", consolePort + 1, AppleMidi::makeClock (90, 1, { 5, 6, 0 }));
    const auto ck2 = driver.takeOne();
    ASSERT_TRUE (ck2.has_value());
    EXPECT_EQ (ck2->packet.count, 2);

    driver.receive (Port::data, "10.0.0.2", consolePort + 1, AppleMidi::makeClock (90, 2, { 5, 6, 7 }));
    EXPECT_TRUE (driver.takeSent().empty());

    // A clock from an unknown SSRC is not answered; a BY with the wrong SSRC ends nothing.
    driver.receive (Port::data, "10.0.0.2", consolePort + 1, AppleMidi::makeClock (91, 0, { 1, 0, 0 }));
    driver.receive (Port::control, "10.0.0.2", consolePort, exchange (AppleMidi::Kind::end, 0, 91));
    EXPECT_TRUE (driver.takeSent().empty());
    // Takes away the line that PC joined, so that the one about leaving stands alone below.
    driver.takeLines();

    // A Mac's BY, without a token: matched by address and SSRC.
    const Bytes shortBy { 0xff, 0xff, 'B', 'Y', 0, 0, 0, 2, 0, 0, 0, 90 };
    driver.receive (Port::control, "10.0.0.2", consolePort, shortBy);
    EXPECT_EQ (driver.takeLines(), std::vector<std::string> { "network MIDI: PC (10.0.0.2) left" });

    // Sequence and SSRC would be right for PC, so it is the leaving alone that keeps this GO out.
    driver.receive (Port::data, "10.0.0.2", consolePort + 1, rtpGo (1, 90, '1'));
    EXPECT_TRUE (driver.takeMessages().empty()) << "data from one who left";
}

TEST (RtpMidiSessionCore, SilenceEndsAParticipantWithAGoodbyeAndARestartStartsAfresh)
{
    Driver driver;
    driver.join ("10.0.0.2", 5, 50);
    // A high number on purpose: if the restart kept the old count, the 12 below would look like a
    // very old packet and be dropped.
    driver.receive (Port::data, "10.0.0.2", consolePort + 1, rtpGo (60000, 50, '1'));

    // The same address with a new token and SSRC: a restart, whose numbers start anew.
    driver.join ("10.0.0.2", 6, 51);
    driver.receive (Port::data, "10.0.0.2", consolePort + 1, rtpGo (12, 51, '2'));
    // It would follow 60000 directly, but its SSRC belongs to the time before the restart, so it
    // is not read: there is no message with 33.
    driver.receive (Port::data, "10.0.0.2", consolePort + 1, rtpGo (60001, 50, '3'));
    // The lines are taken first, because taking the messages clears them too.
    EXPECT_EQ (driver.takeLines(), (std::vector<std::string> { "network MIDI: Desk (10.0.0.2) joined",
                                                               "network MIDI: Desk (10.0.0.2) restarted",
                                                               "network MIDI: Desk (10.0.0.2) joined" }));
    EXPECT_EQ (driver.takeMessages(), (std::vector<juce::String> { "Desk (10.0.0.2) f0 7f 01 02 01 01 31 f7",
                                                                   "Desk (10.0.0.2) f0 7f 01 02 01 01 32 f7" }));
    driver.takeSent();

    // The participant is kept up to 59 s and gone at exactly 60 s, counted from its last datagram.
    driver.advance (59s);
    EXPECT_TRUE (driver.takeLines().empty());
    driver.advance (1s);
    EXPECT_EQ (driver.takeLines(), std::vector<std::string> { "network MIDI: Desk (10.0.0.2) left: silent for 60 s" });

    // The goodbye goes to the control port and carries the token of the second joining, 6, not the
    // 5 from before the restart.
    const auto goodbye = driver.takeOne();
    ASSERT_TRUE (goodbye.has_value());
    EXPECT_EQ (goodbye->packet.kind, AppleMidi::Kind::end);
    EXPECT_EQ (goodbye->from, Port::control);
    EXPECT_EQ (goodbye->port, consolePort);
    EXPECT_EQ (goodbye->packet.token, 6u);
}

TEST (RtpMidiSessionCore, ALookupThatHangsHoldsUpOnlyItsOwnInvitation)
{
    Core::Settings settings;
    settings.connect = { *RtpMidiPeer::parse ("desk.example:5004"), *RtpMidiPeer::parse ("10.0.0.7:5006") };
    Driver driver (settings);
    // The session sends and asks for nothing until its first tick; this runs it without letting
    // time pass.
    driver.advance (0ms);

    // The name is to be looked up; the address is invited at once.
    ASSERT_EQ (driver.out.lookups.size(), 1u);
    EXPECT_EQ (driver.out.lookups[0].host, "desk.example");
    // The number names the invitation and not one single lookup: the same value is used for both
    // answers further down.
    const auto lookup = driver.out.lookups[0].invitation;
    driver.out.lookups.clear();
    const auto in = driver.takeOne();
    ASSERT_TRUE (in.has_value());
    EXPECT_EQ (in->packet.kind, AppleMidi::Kind::invitation);
    EXPECT_EQ (in->address, "10.0.0.7");
    EXPECT_EQ (in->port, 5006);

    // While the lookup goes unanswered for 20 s: no second lookup, and everyone else is
    // answered as the datagrams come.
    for (int second = 0; second < 20; ++second)
    {
        // Joining again with the same token and SSRC is answered and changes nothing. The sequence
        // number goes up with each second, so each GO is new and one message comes out per round.
        driver.join ("10.0.0.2", 1, 10);
        driver.receive (Port::data, "10.0.0.2", consolePort + 1, rtpGo ((std::uint16_t) second, 10, '5'));
        EXPECT_EQ (driver.takeMessages().size(), 1u) << second;
        driver.receive (Port::data, "10.0.0.2", consolePort + 1, AppleMidi::makeClock (10, 0, { 1, 0, 0 }));
        driver.advance (1s);
    }

    EXPECT_TRUE (driver.out.lookups.empty());

    // No answer from the lookup: said once, and the next attempt is timed from the answer.
    driver.takeSent();
    driver.takeLines();
    // An empty address is how a failed lookup is reported.
    driver.core.resolved (lookup, {}, driver.now, driver.out);
    EXPECT_EQ (driver.takeLines(), std::vector<std::string> { "network MIDI: desk.example: the name does not resolve; trying again" });
    // The clock stands at 20 s when the answer comes, so the retry is due one second after that:
    // not at 999 ms, but at 1000.
    driver.advance (999ms);
    EXPECT_TRUE (driver.out.lookups.empty());
    driver.advance (1ms);
    ASSERT_EQ (driver.out.lookups.size(), 1u);
    driver.out.lookups.clear();

    // It resolves: the invitation goes at once, and the change is said.
    driver.takeSent();
    driver.core.resolved (lookup, "10.0.0.8", driver.now, driver.out);
    EXPECT_EQ (driver.takeLines(), std::vector<std::string> { "network MIDI: desk.example resolves to 10.0.0.8" });
    const auto sent = driver.takeSent();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].address, "10.0.0.8");
    EXPECT_EQ (sent[0].port, 5004);
    EXPECT_EQ (sent[0].from, Port::control);
}

TEST (RtpMidiSessionCore, AnInvitedSessionJoinsKeepsItsClockAndIsInvitedAgainWhenLost)
{
    Core::Settings settings;
    settings.connect = { *RtpMidiPeer::parse ("10.0.0.7:5004") };
    // Lowered to three so that the pause begins within the first few seconds.
    settings.timeouts.invitationsBeforePause = 3;
    Driver driver (settings);

    // Unanswered: one invitation a second, then a pause of ten.
    driver.advance (2500ms);
    EXPECT_EQ (driver.takeSent().size(), 3u);
    driver.advance (9s);
    EXPECT_TRUE (driver.takeSent().empty());
    driver.advance (2s);
    const auto in = driver.takeOne();
    ASSERT_TRUE (in.has_value());

    // OK on the control port: the data port is invited from the data port.
    driver.receive (Port::control, "10.0.0.7", 5004, exchange (AppleMidi::Kind::accepted, in->packet.token, 77, "Console"));
    // The answer only moves the invitation on; the one to the data port leaves with the next tick,
    // which is due at once.
    driver.advance (0ms);
    const auto dataIn = driver.takeOne();
    ASSERT_TRUE (dataIn.has_value());
    EXPECT_EQ (dataIn->from, Port::data);
    EXPECT_EQ (dataIn->port, 5005);
    // The same token and SSRC as on the control port. Only now is the session joined, which is why
    // no line is expected before.
    driver.receive (Port::data, "10.0.0.7", 5005, exchange (AppleMidi::Kind::accepted, in->packet.token, 77, "Console"));
    EXPECT_EQ (driver.takeLines(), std::vector<std::string> { "network MIDI: Console (10.0.0.7) joined" });

    // Clock exchanges from the data port; three unanswered lose it, with a goodbye.
    driver.advance (0ms);
    driver.advance (1500ms);
    driver.advance (1500ms);
    const auto clocks = driver.takeSent();
    ASSERT_EQ (clocks.size(), 3u);

    for (const auto& ck : clocks)
        EXPECT_EQ (ck.packet.kind, AppleMidi::Kind::clock);

    driver.advance (1500ms);
    EXPECT_EQ (driver.takeLines(), std::vector<std::string> { "network MIDI: Console (10.0.0.7) lost: no answer to clock sync" });
    EXPECT_EQ (kindOf (driver.takeOne()), AppleMidi::Kind::end);

    driver.advance (1s);
    const auto again = driver.takeOne();
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (again->packet.kind, AppleMidi::Kind::invitation);
    // With the old token, a late answer to the first invitation could pass for one to this.
    EXPECT_NE (again->packet.token, in->packet.token) << "a new invitation has a token of its own";

    // Closing says goodbye to whoever is left.
    driver.join ("10.0.0.2", 1, 10);
    driver.takeSent();
    // One goodbye and not two: Desk has joined, while the console was lost and is only being
    // invited.
    driver.core.close (driver.out);
    const auto goodbye = driver.takeOne();
    EXPECT_EQ (kindOf (goodbye), AppleMidi::Kind::end);
}

TEST (RtpMidiSessionCore, ASequenceJumpIsALossAndWhatFollowsIsRead)
{
    Driver driver;
    driver.join ("10.0.0.2", 1, 10);
    driver.takeLines();

    // After 101 the next would be 102, so 33000 leaves out 32898. The jump is more than half of
    // the 16-bit range, where a plain signed comparison would take the new packet for an old one.
    // The second 33001 is a duplicate and 32990 lies behind; neither is read, nor counted as a
    // loss.
    for (const auto sequence : { 100, 101, 33000, 33001, 33001, 32990 })
        driver.receive (Port::data, "10.0.0.2", consolePort + 1, rtpGo ((std::uint16_t) sequence, 10, '1'));

    std::vector<std::string> losses;

    // Read directly from the output, and before takeMessages, which would clear the losses along
    // with the rest.
    for (const auto& news : driver.out.news)
        if (news.kind == Core::News::Kind::lost)
            losses.push_back (news.source.toStdString() + " " + std::to_string (news.numLost));

    EXPECT_EQ (losses, std::vector<std::string> { "Desk (10.0.0.2) 32898" });
    EXPECT_TRUE (driver.takeLines().empty()) << "a loss is a count, which the program says at its own rate";
    // The four are 100, 101, 33000 and 33001: the packet after the gap is read like any other.
    EXPECT_EQ (driver.takeMessages().size(), 4u) << "the duplicate and the old one are not read again";
}
