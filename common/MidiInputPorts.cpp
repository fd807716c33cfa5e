/*
 * Passes device listing and opening straight on to JUCE and openSystemMidiInput, so callers can
 * depend on the MidiInputPorts interface alone.
 */
#include "MidiInputPorts.h"
#include "SystemMidiInput.h"

juce::Array<juce::MidiDeviceInfo> SystemMidiInputs::getAvailableDevices()
{
    return juce::MidiInput::getAvailableDevices();
}

std::unique_ptr<MidiInputPort> SystemMidiInputs::openDevice (const juce::MidiDeviceInfo& device,
                                                            juce::MidiInputCallback& callback)
{
    return openSystemMidiInput (device, callback);
}
