#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

/** Announces a network MIDI session on the local network (DNS-SD, "_apple-midi._udp", its
    control port, IPv4) for as long as it lives, so that a Mac's Network window lists it
    under Directory and rtpMIDI for Windows shows it.

    What becomes of the announcement is told as lines, each once when it changes: that it
    is announced, that it is not and why, and the name that it is announced with where
    another session there had its name. Lines and the new name come from the announcer's
    own thread.
*/
class SessionAnnouncer
{
public:
    struct Callbacks
    {
        std::function<void (const std::string& line)> say;

        /** The name announced instead, which the session answers with from then on. */
        std::function<void (const juce::String& name)> renamed;
    };

    virtual ~SessionAnnouncer() = default;

    /** Starts announcing; where this system has no way to announce, says so and returns null. */
    static std::unique_ptr<SessionAnnouncer> start (const juce::String& name, int port, Callbacks callbacks);

    static std::string describeAnnounced (const juce::String& name);
    static std::string describeNotAnnounced (const juce::String& name, const std::string& reason);
    static std::string describeRenamed (const juce::String& name, const juce::String& newName);

    static constexpr const char* serviceType = "_apple-midi._udp";
};
