#pragma once

#include "RtpMidiStream.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** How long a network MIDI session waits; shorter in tests. */
struct RtpMidiTimeouts
{
    /** A participant that sends nothing (no clock sync, no data) this long is dropped. */
    std::chrono::milliseconds silence { 60000 };

    /** Between two invitations while one goes unanswered. */
    std::chrono::milliseconds inviteInterval { 1000 };

    /** After this many unanswered invitations in a row, a pause before the next. */
    int invitationsBeforePause = 12;
    std::chrono::milliseconds invitePause { 10000 };

    /** As initiator: six clock exchanges this far apart after joining, then one every
        clockInterval; three unanswered ones lose the participant, which is invited again. */
    std::chrono::milliseconds firstClockInterval { 1500 };
    std::chrono::milliseconds clockInterval { 10000 };
};

/** An IPv4 address range that may join: ADDRESS or ADDRESS/PREFIX. */
struct RtpMidiAllowed
{
    std::uint32_t address = 0, mask = 0;

    /** Reads "192.168.1.0/24" or "10.0.0.5"; nothing where it is neither. */
    static std::optional<RtpMidiAllowed> parse (const std::string& text);
    bool contains (const juce::String& address) const;
};

/** A session to invite: HOST:PORT, its control port. */
struct RtpMidiPeer
{
    juce::String host;
    int port = 0;

    /** Reads "HOST:PORT" (port 1 to 65534); nothing where it is malformed. */
    static std::optional<RtpMidiPeer> parse (const std::string& text);
};

/** This program as a participant of network MIDI sessions (AppleMIDI, RTP-MIDI), as a
    Mac's Audio MIDI Setup and rtpMIDI for Windows speak them.

    It binds a control port and the data port above it on every IPv4 interface, answers
    invitations (and refuses those from outside the allowed ranges, and beyond 16
    participants), invites the sessions that it is told to and keeps inviting them, and
    keeps the clocks in step. Everything happens on network threads of its own: a
    participant's clock sync is answered at once, whatever the rest of the program does.

    Each System Exclusive message received is handed on with its participant's name,
    "NAME (ADDRESS)", stamped on juce::Time::getMillisecondCounterHiRes() in seconds as
    JUCE's MIDI inputs stamp theirs. What happens to participants (joined, left, lost,
    refused, packets lost) is told as one line each.
*/
class RtpMidiSession
{
public:
    struct Settings
    {
        /** The control port; the data port is the one above. 0: any free pair. */
        int port = 0;
        juce::String name;
        std::vector<RtpMidiPeer> connect;
        std::vector<RtpMidiAllowed> allow;     // empty: anyone may join
        bool announce = false;                 // on the network, through the system's DNS-SD
        RtpMidiTimeouts timeouts;
    };

    struct Callbacks
    {
        std::function<void (const juce::String& source, const juce::MidiMessage& message)> message;
        std::function<void (const std::string& line)> event;

        /** Packets lost from a participant, besides the event's line. */
        std::function<void (const juce::String& source, int numLost)> lost;
    };

    /** Binds the pair of ports. Returns null and the reason where a port can't be had,
        naming it: "RTP-MIDI port 5004: Address already in use". */
    static std::unique_ptr<RtpMidiSession> open (Settings settings, std::string& reason);

    /** Starts taking part: answering, inviting, handing on, and announcing where it is to.
        The callbacks are called on the session's threads, one at a time. What becomes of
        the announcement is told as events. */
    void start (Callbacks callbacks);

    /** Says goodbye (BY) to every participant and stops; returns once no callback runs
        or will. */
    void stop();

    ~RtpMidiSession();

    int getPort() const noexcept;

    /** Where a Mac or PC can add the session by hand, one line for each of the machine's
        IPv4 addresses: network MIDI session "NAME" on ADDRESS:PORT. */
    std::vector<std::string> getStartLines() const;

    /** The name sent in answers: the one given, until an announcement had to take another. */
    juce::String getName() const;

    /** Datagrams that could not be read, and were dropped. */
    int getNumMalformed() const noexcept;

    /** The default name: "Cindravox" and the machine's name. */
    static juce::String getDefaultName();

    static constexpr int maxParticipants = 16;

private:
    struct Impl;
    explicit RtpMidiSession (std::unique_ptr<Impl>);

    std::unique_ptr<Impl> impl;
};
