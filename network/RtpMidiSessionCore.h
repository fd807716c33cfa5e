#pragma once

#include "AppleMidiPacket.h"
#include "RtpMidiAddresses.h"
#include "RtpMidiStream.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

/** How long a network MIDI session waits; shorter in tests. */
struct RtpMidiTimeouts
{
    /** A participant that sends nothing (no clock sync, no data) this long is dropped. */
    std::chrono::milliseconds silence { 60000 };

    /** An invitation on the control port not followed on the data port this soon frees
        its place. */
    std::chrono::milliseconds halfOpen { 5000 };

    /** Between two invitations while one goes unanswered. */
    std::chrono::milliseconds inviteInterval { 1000 };

    /** After this many unanswered invitations in a row, a pause before the next. */
    int invitationsBeforePause = 12;
    std::chrono::milliseconds invitePause { 10000 };

    /** As initiator: six clock exchanges this far apart after joining, then one every
        clockInterval; three unanswered ones lose the participant, which is invited again. */
    std::chrono::milliseconds firstClockInterval { 1500 };
    std::chrono::milliseconds clockInterval { 10000 };

    /** Refused invitations are said at most once in this time; the rest are counted. */
    std::chrono::milliseconds refusalLines { 60000 };
};

/** What a network MIDI session decides, with no socket, thread or clock of its own: it is
    told what arrived, what time it is and what a name resolved to, and answers with what
    to send where, what to hand on, and when it next wants to be told the time.

    The session has a control port and the data port above it. It answers invitations
    (refusing those from outside the allowed ranges, beyond maxParticipants in all and
    beyond maxPerAddress from one address), invites the sessions that it is told to and
    keeps inviting them, keeps the clocks in step, and reads each participant's MIDI.
    A name to invite is looked up by whoever drives the session: it asks for the lookup,
    and goes on with everything else until the answer comes.
*/
class RtpMidiSessionCore
{
public:
    /** Microseconds from an origin that the caller keeps. */
    using Time = std::chrono::microseconds;

    enum class Port { control, data };

    struct Settings
    {
        juce::String name;
        std::vector<RtpMidiPeer> connect;
        std::vector<RtpMidiAllowed> allow;     // empty: anyone may join
        RtpMidiTimeouts timeouts;
        std::uint32_t seed = 0;                // of the SSRC and the tokens
    };

    struct Datagram
    {
        Port from;
        juce::String address;
        int port = 0;
        std::vector<juce::uint8> bytes;
    };

    /** What the program hears, in the order it happened. */
    struct News
    {
        enum class Kind { message, line, lost, dropped };

        Kind kind;
        juce::String source;                    // message, lost, dropped: "NAME (ADDRESS)"
        std::vector<juce::uint8> message;       // a whole System Exclusive message
        Time time {};                           // message: when its packet arrived
        std::string line;                       // line: "network MIDI: ..."
        int numLost = 0;                        // lost: packets; dropped: messages
    };

    /** A name to look up for an invitation; the answer goes to resolved(). */
    struct Lookup
    {
        std::size_t invitation = 0;
        juce::String host;
    };

    struct Output
    {
        std::vector<Datagram> sends;
        std::vector<News> news;
        std::vector<Lookup> lookups;
    };

    explicit RtpMidiSessionCore (Settings);

    /** A datagram that arrived on one of the two ports, from address:port. */
    void receive (Port on, const juce::String& address, int port, const juce::uint8* bytes, std::size_t size,
                  Time now, Output& out);

    /** Times out, sends clock exchanges and invitations: due at getNextTick(). */
    void tick (Time now, Output& out);

    /** The IPv4 address that a lookup found, or empty where it found none. */
    void resolved (std::size_t invitation, const juce::String& address, Time now, Output& out);

    /** Goodbye (BY) to every participant; nothing is left. */
    void close (Output& out);

    /** The name sent in answers from now on. */
    void rename (const juce::String& newName)     { settings.name = newName; }
    const juce::String& getName() const noexcept  { return settings.name; }

    /** When tick() next has something to do. */
    Time getNextTick() const;

    /** Datagrams that could not be read, and were dropped. */
    int getNumMalformed() const noexcept          { return numMalformed; }

    std::uint32_t getSsrc() const noexcept        { return ssrc; }

    static constexpr int maxParticipants = 16;
    static constexpr int maxPerAddress = 4;

private:
    struct Participant
    {
        juce::String address, name;
        int controlPort = 0, dataPort = 0;
        std::uint32_t token = 0, ssrc = 0;
        bool joined = false;            // both ports answered
        bool invitedHere = false;
        Time invitedAt {}, lastHeard {};
        RtpMidiStream stream;

        // As initiator: the clock exchanges sent, and how many went unanswered.
        int numClocksSent = 0;
        int numUnanswered = 0;
        Time nextClock {};

        juce::String getSource() const;
    };

    // A session that this program invites, and keeps inviting.
    struct Invitation
    {
        RtpMidiPeer peer;
        juce::String address;           // looked up at each attempt
        bool lookingUp = false;
        bool unresolvedSaid = false;
        std::uint32_t token = 0;
        bool controlAccepted = false;
        int attempts = 0;
        Time nextAttempt {};
    };

    using Participants = std::map<juce::String, Participant>;     // by address and control port

    static Participant makeParticipant (const AppleMidi::Packet&, const juce::String& address, int controlPort, Time now);

    void handleSession (Port, const juce::String&, int, const juce::uint8*, std::size_t, Time, Output&);
    void handleInvitation (const AppleMidi::Packet&, Port, const juce::String&, int, Time, Output&);
    void handleAccepted (const AppleMidi::Packet&, Port, const juce::String&, Time, Output&);
    void handleRejected (const AppleMidi::Packet&, const juce::String&, Time, Output&);
    void handleEnd (const AppleMidi::Packet&, const juce::String&, Time, Output&);
    void handleClock (const AppleMidi::Packet&, Port, const juce::String&, int, Time, Output&);
    void handleData (const juce::String&, const juce::uint8*, std::size_t, Time, Output&);
    void refuse (Port, const juce::String& address, int port, std::uint32_t token, const juce::String& who,
                 const std::string& why, Time, Output&);
    void leave (Participants::iterator, const std::string& why, bool sayGoodbye, Output&, Time now);
    void restartInvitation (Invitation&, Time at);
    void invite (std::size_t index, Time now, Output&);
    void sendInvitation (Invitation&, Time now, Output&);
    Participant* find (const juce::String& address, std::uint32_t participantSsrc);
    Invitation* findInvitation (const juce::String& address, std::uint32_t token);
    Invitation* findInvitationOf (const Participant&);
    bool isJoined (const Invitation&) const;
    bool isAllowed (const juce::String& address) const;
    void say (Output&, std::string line);
    void send (Output&, Port from, const juce::String& address, int port, std::vector<juce::uint8> bytes);

    Settings settings;
    std::mt19937 random;
    std::uint32_t ssrc = 0;
    int numMalformed = 0;

    Participants participants;
    std::vector<Invitation> invitations;

    // Refusals said, and those counted since.
    std::optional<Time> lastRefusalLine;
    int numRefusalsUnsaid = 0;
};
