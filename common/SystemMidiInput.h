#pragma once

#include "MidiInputPorts.h"

/** Opens one of the machine's MIDI inputs, as listed by juce::MidiInput, delivering to
    callback once started; nullptr where it can't be opened.

    JUCE's own input serves everywhere but on Windows, where an input of the program's
    own reads the same system interface without losing messages (WinmmMidiInput.cpp).
*/
std::unique_ptr<MidiInputPort> openSystemMidiInput (const juce::MidiDeviceInfo& device,
                                                   juce::MidiInputCallback& callback);
