#pragma once

#include <juce_events/juce_events.h>

/** Gives a command-line tool a name of its own in the system's MIDI layer.

    JUCE names its MIDI client (an ALSA sequencer client on Linux, a CoreMIDI client on
    macOS) after the running application, and "JUCE" where there is none. A tool that
    is not a JUCE application keeps what this returns alive, never run, from before it
    first touches MIDI until after it last does, so that its client shows under name.
*/
std::unique_ptr<juce::JUCEApplicationBase> makeToolIdentity (const juce::String& name, const juce::String& version);
