#include "MidiInputPorts.h"

namespace
{
    class SystemMidiInputPort final : public MidiInputPort
    {
    public:
        explicit SystemMidiInputPort (std::unique_ptr<juce::MidiInput> inputToUse)
            : input (std::move (inputToUse))
        {
        }

        void start() override   { input->start(); }
        void stop() override    { input->stop(); }

    private:
        // Deleting a juce::MidiInput disconnects its port under the MIDI layer's
        // callback lock, so no delivery outlives it.
        std::unique_ptr<juce::MidiInput> input;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemMidiInputPort)
    };
}

juce::Array<juce::MidiDeviceInfo> SystemMidiInputs::getAvailableDevices()
{
    return juce::MidiInput::getAvailableDevices();
}

std::unique_ptr<MidiInputPort> SystemMidiInputs::openDevice (const juce::MidiDeviceInfo& device,
                                                            juce::MidiInputCallback& callback)
{
    if (auto input = juce::MidiInput::openDevice (device.identifier, &callback))
        return std::make_unique<SystemMidiInputPort> (std::move (input));

    return nullptr;
}
