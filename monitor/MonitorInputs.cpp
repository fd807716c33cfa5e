#include "MonitorInputs.h"

#include <optional>

MonitorInputs::MonitorInputs (MidiInputPorts& ports, bool shouldFollowInputs, std::unique_ptr<UdpReceiver> udpToUse)
    : midiInputs (ports, [this] (const juce::String& inputName, const juce::MidiMessage& message)
                         {
                             handleIncomingMidiMessage (message, inputName);
                         }),
      followInputs (shouldFollowInputs),
      udp (std::move (udpToUse))
{
}

MonitorInputs::~MonitorInputs()
{
    close();
}

void MonitorInputs::open()
{
    midiInputs.openAll();

    if (udp != nullptr && datagrams == nullptr)
        datagrams = std::make_unique<DatagramListener> (*udp, [this] (const juce::String& sender, const juce::MidiMessage& message)
                                                              {
                                                                  handleIncomingNetworkMessage (message, sender);
                                                              });
}

void MonitorInputs::close()
{
    // Closing an input waits for a delivery that is still running, and stopping the
    // listener for its thread, so both go before the queues they deliver into.
    midiInputs.closeAll();
    datagrams = nullptr;
}

void MonitorInputs::handleIncomingMidiMessage (const juce::MidiMessage& message, const juce::String& inputName)
{
    midiQueue.push (message, inputName);
}

void MonitorInputs::handleIncomingNetworkMessage (const juce::MidiMessage& message, const juce::String& sender)
{
    networkQueue.push (message, sender);
}

void MonitorInputs::takeArrivals (const Handler& handle)
{
    std::optional<MessageQueue::Arrival> fromMidi, fromNetwork;

    for (;;)
    {
        if (! fromMidi && midiQueue.getNumReady() > 0)
            fromMidi = midiQueue.pop();

        if (! fromNetwork && networkQueue.getNumReady() > 0)
            fromNetwork = networkQueue.pop();

        if (! fromMidi && ! fromNetwork)
            return;

        auto& next = ! fromNetwork || (fromMidi && fromMidi->message.getTimeStamp() <= fromNetwork->message.getTimeStamp())
                         ? fromMidi : fromNetwork;
        handle (*next);
        next.reset();
    }
}

void MonitorInputs::tick()
{
    if (followInputs && --ticksToNextInputLook <= 0)
    {
        midiInputs.follow();
        ticksToNextInputLook = ticksBetweenInputLooks;
    }
}
