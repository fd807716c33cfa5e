#pragma once

#include "CaptureInput.h"
#include "MidiInputPorts.h"

/** One stand-in MIDI input that reads its messages from a capture as it arrives:
    standard input, in any form that cindravox-decode reads (hex text, the ALSA tools'
    dumps, or binary MIDI bytes). Every complete MIDI message is delivered from the
    port's own thread, as a MIDI layer delivers them; a line that cannot be read is
    skipped with a note on standard error. The end of the input ends the deliveries,
    nothing else.
*/
class StdinMidiInputs final : public MidiInputPorts
{
public:
    explicit StdinMidiInputs (std::shared_ptr<CaptureInput> input);

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    std::unique_ptr<MidiInputPort> openDevice (const juce::MidiDeviceInfo& device,
                                               juce::MidiInputCallback& callback) override;

private:
    std::shared_ptr<CaptureInput> input;
};
