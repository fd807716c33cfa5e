/*
 * Words the lines that report what became of a session's announcement; equal arguments give equal
 * text, so the Avahi announcer can drop a repeat by comparing it with the last line.
 */
#include "SessionAnnouncer.h"

namespace
{
std::string quoted (const juce::String& name)
{
    return "network MIDI session \"" + name.toStdString() + "\"";
}
}

std::string SessionAnnouncer::describeAnnounced (const juce::String& name)
{
    return quoted (name) + " is announced on the network";
}

std::string SessionAnnouncer::describeNotAnnounced (const juce::String& name, const std::string& reason)
{
    // The reason lands inside the brackets unchanged, so it reads best as a bare phrase, like
    // "avahi-daemon is not running".
    return quoted (name) + " is not announced on the network (" + reason + "): add it by an address above";
}

std::string SessionAnnouncer::describeRenamed (const juce::String& name, const juce::String& newName)
{
    return quoted (name) + " is announced on the network as \"" + newName.toStdString()
         + "\", since another session there has its name";
}
