/*
 * Hands the listing of MIDI inputs to JUCE and their opening to openSystemMidiInput(); the
 * constructor calls sayAlsaErrorsOnce() first, ahead of either call on the object.
 */
#include "MidiInputPorts.h"
#include "AlsaMessages.h"
#include "SystemMidiInput.h"

SystemMidiInputs::SystemMidiInputs()
{
    sayAlsaErrorsOnce();
}

juce::Array<juce::MidiDeviceInfo> SystemMidiInputs::getAvailableDevices()
{
    return juce::MidiInput::getAvailableDevices();
}

std::unique_ptr<MidiInputPort> SystemMidiInputs::openDevice (const juce::MidiDeviceInfo& device,
                                                            juce::MidiInputCallback& callback)
{
    return openSystemMidiInput (device, callback);
}
