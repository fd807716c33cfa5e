#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** One opened MIDI input.

    Once start() has been called it delivers complete messages to its callback on a
    MIDI thread. Deleting it closes the port, and the deletion returns only when no
    delivery from it is running any more; stop() alone need not wait.
*/
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
};

/** Where the monitor finds its MIDI inputs: the machine's own ports, or stand-ins. */
class MidiInputPorts
{
public:
    virtual ~MidiInputPorts() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;

    /** Returns nullptr when the port can't be opened. */
    virtual std::unique_ptr<MidiInputPort> openDevice (const juce::MidiDeviceInfo& device,
                                                       juce::MidiInputCallback& callback) = 0;
};

/** The machine's MIDI input ports, through juce::MidiInput. */
class SystemMidiInputs final : public MidiInputPorts
{
public:
    /** ALSA's error lines are said once each (see sayAlsaErrorsOnce). */
    SystemMidiInputs();

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    std::unique_ptr<MidiInputPort> openDevice (const juce::MidiDeviceInfo& device,
                                               juce::MidiInputCallback& callback) override;
};
