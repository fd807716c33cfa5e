/*
 * Gathers MIDI messages from three kinds of source and hands them on as one stream. Callbacks set
 * up in the constructor and in open() run on the sources' threads and only push into that source's
 * queue; takeArrivals() later drains the three queues on the message thread. Calling close()
 * before a last takeArrivals() leaves nothing behind, since the queues outlive the deliveries.
 */
#include "MonitorInputs.h"

#include <array>
#include <optional>

MonitorInputs::MonitorInputs (MidiInputPorts& ports, bool shouldFollowInputs, std::unique_ptr<UdpReceiver> udpToUse,
                              std::unique_ptr<RtpMidiSession> sessionToUse, SessionNews newsToUse)
    : midiInputs (ports, [this] (const juce::String& inputName, const juce::MidiMessage& message)
                         {
                             handleIncomingMidiMessage (message, inputName);
                         }),
      followInputs (shouldFollowInputs),
      udp (std::move (udpToUse)),
      session (std::move (sessionToUse)),
      sessionNews (std::move (newsToUse))
{
}

MonitorInputs::~MonitorInputs()
{
    // Members are destroyed in reverse order of declaration, so midiQueue and sessionQueue would
    // go before the inputs and the session that push into them.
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

    // The flag is not cleared by close(), so the session starts at most once, while a later open()
    // would build a new datagram listener.
    if (session != nullptr && ! sessionStarted)
    {
        sessionStarted = true;
        session->start ({ [this] (const juce::String& participant, const juce::MidiMessage& message)
                          {
                              handleIncomingSessionMessage (message, participant);
                          },
                          sessionNews.say,
                          sessionNews.lost });
    }
}

void MonitorInputs::close()
{
    // Closing an input waits for a delivery that is still running, and stopping the
    // listener for its thread, so both go before the queues they deliver into.
    midiInputs.closeAll();
    datagrams = nullptr;

    if (session != nullptr)
        session->stop();
}

void MonitorInputs::handleIncomingMidiMessage (const juce::MidiMessage& message, const juce::String& inputName)
{
    midiQueue.push (message, inputName);
}

void MonitorInputs::handleIncomingNetworkMessage (const juce::MidiMessage& message, const juce::String& sender)
{
    networkQueue.push (message, sender);
}

void MonitorInputs::handleIncomingSessionMessage (const juce::MidiMessage& message, const juce::String& participant)
{
    sessionQueue.push (message, participant);
}

void MonitorInputs::takeArrivals (const Handler& handle)
{
    // The head of each queue; the earliest of them goes next.
    std::array<MessageQueue*, 3> queues { &midiQueue, &networkQueue, &sessionQueue };
    std::array<std::optional<MessageQueue::Arrival>, 3> heads;

    for (;;)
    {
        std::optional<MessageQueue::Arrival>* next = nullptr;

        for (std::size_t i = 0; i < queues.size(); ++i)
        {
            // A popped message stays in its head until handled, and the loop ends only when every
            // head and queue is empty.
            if (! heads[i] && queues[i]->getNumReady() > 0)
                heads[i] = queues[i]->pop();

            // On equal stamps the earlier queue in the array wins: heads stamped 5, 3 and 3 go out
            // as network, session, MIDI.
            if (heads[i] && (next == nullptr || heads[i]->message.getTimeStamp() < (*next)->message.getTimeStamp()))
                next = &heads[i];
        }

        if (next == nullptr)
            return;

        handle (**next);
        // Cleared only after the call, because the handler gets a reference into this head.
        next->reset();
    }
}

void MonitorInputs::tick()
{
    // The first look comes on the tenth tick, then every tenth: half a second apart with
    // MainComponent's 50 ms timer.
    if (followInputs && --ticksToNextInputLook <= 0)
    {
        midiInputs.follow();
        ticksToNextInputLook = ticksBetweenInputLooks;
    }
}
