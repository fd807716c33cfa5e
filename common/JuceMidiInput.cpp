/*
 * Opens a system MIDI input through JUCE and hides it behind MidiInputPort, whose calls pass
 * straight on to it.
 */
#include "SystemMidiInput.h"

namespace
{
    class JuceMidiInputPort final : public MidiInputPort
    {
    public:
        // The input must not be null, as start() and stop() use it unchecked.
        explicit JuceMidiInputPort (std::unique_ptr<juce::MidiInput> inputToUse)
            : input (std::move (inputToUse))
        {
        }

        void start() override   { input->start(); }
        void stop() override    { input->stop(); }

    private:
        // Deleting a juce::MidiInput disconnects its port under the MIDI layer's
        // callback lock, so no delivery outlives it.
        std::unique_ptr<juce::MidiInput> input;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiInputPort)
    };
}

std::unique_ptr<MidiInputPort> openSystemMidiInput (const juce::MidiDeviceInfo& device,
                                                   juce::MidiInputCallback& callback)
{
    // Opening alone delivers nothing; messages flow after start(). The callback is kept by address
    // and must outlive the port. A failed opening is reported as null.
    if (auto input = juce::MidiInput::openDevice (device.identifier, &callback))
        return std::make_unique<JuceMidiInputPort> (std::move (input));

    return nullptr;
}
