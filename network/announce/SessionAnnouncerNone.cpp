#include "SessionAnnouncer.h"

// Systems without an announcer of ours: a Mac has its own network MIDI sessions.
std::unique_ptr<SessionAnnouncer> SessionAnnouncer::start (const juce::String& name, int, Callbacks callbacks)
{
    callbacks.say (describeNotAnnounced (name, "no announcing on this system"));
    return nullptr;
}
