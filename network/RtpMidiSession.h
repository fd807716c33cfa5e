#pragma once

#include "RtpMidiSessionCore.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** This program as a participant of network MIDI sessions (AppleMIDI, RTP-MIDI), as a
    Mac's Audio MIDI Setup and rtpMIDI for Windows speak them.

    It binds a control port and the data port above it on every IPv4 interface, and
    drives an RtpMidiSessionCore, which decides everything else, from one network thread
    of its own: a participant's clock sync is answered at once, whatever the rest of the
    program does. Names to invite are looked up on threads of their own, so that a lookup
    that hangs holds up nothing but its own invitation.

    Each message received that isHandedOn() accepts is handed on with its participant's name,
    "NAME (ADDRESS)", stamped on juce::Time::getMillisecondCounterHiRes() in seconds as
    JUCE's MIDI inputs stamp theirs. What happens to participants (joined, left, lost,
    refused) is told as one line each; packets lost, as a count.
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

        /** Packets lost from a participant: a count, which the program says as often as
            it chooses (no line is told of it). */
        std::function<void (const juce::String& source, int numLost)> lost;

        /** A participant's messages that were not handed on: broken by a lost packet, or
            too long to keep. */
        std::function<void (const juce::String& source, int numDropped)> dropped;
    };

    /** Binds the pair of ports. Returns null and the reason where a port can't be had,
        naming it: "RTP-MIDI port 5004: Address already in use". */
    static std::unique_ptr<RtpMidiSession> open (Settings settings, std::string& reason);

    /** Starts taking part: answering, inviting, handing on, and announcing where it is to.
        The callbacks are called on the session's thread, while it holds no lock. What
        becomes of the announcement is told as events. */
    void start (Callbacks callbacks);

    /** Hands on what had arrived (for at most maxDrainAtQuit, whatever still arrives),
        says goodbye (BY) to every participant and stops; returns once no callback runs or
        will. It never waits for a lookup. */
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

    static constexpr int maxParticipants = RtpMidiSessionCore::maxParticipants;

    /** How long stop() goes on reading what had arrived before it. */
    static constexpr std::chrono::milliseconds maxDrainAtQuit { 250 };

private:
    struct Impl;
    explicit RtpMidiSession (std::unique_ptr<Impl>);

    std::unique_ptr<Impl> impl;
};
