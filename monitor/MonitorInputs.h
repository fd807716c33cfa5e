#pragma once

#include "DatagramListener.h"
#include "InputFollower.h"
#include "MessageQueue.h"
#include "RtpMidiSession.h"

#include <functional>

/** Every input of the monitor, and the hand-over of what they receive to the message
    thread: the MIDI inputs with their follower, MSC over Ethernet, and network MIDI
    sessions.

    Each source delivers on a thread of its own into a queue of its own, so that each
    queue keeps one writer and one reader. takeArrivals() merges the queues in the order
    of arrival, so that the picture ends on the message that came last, whichever way it
    came. Everything but the deliveries happens on the message thread.
*/
class MonitorInputs
{
public:
    /** How often, when following inputs, the list of MIDI inputs is looked at, in ticks. */
    static constexpr int ticksBetweenInputLooks = 10;

    /** What happens to a network MIDI session's participants: each as a line, and
        packets lost from one; called on the session's threads. */
    struct SessionNews
    {
        std::function<void (const std::string& line)> say;
        std::function<void (const juce::String& participant, int numLost)> lost;
    };

    /** Opens nothing yet; ports must outlive the inputs. udp and session may be null;
        the session is opened and not yet started. */
    MonitorInputs (MidiInputPorts& ports, bool followInputs, std::unique_ptr<UdpReceiver> udp,
                   std::unique_ptr<RtpMidiSession> session = nullptr, SessionNews sessionNews = {});

    /** Stops every delivery before the queues go. */
    ~MonitorInputs();

    /** Opens every MIDI input there is, and starts listening on the network. */
    void open();

    /** Stops and closes every input; returns once no delivery is running. */
    void close();

    using Handler = std::function<void (const MessageQueue::Arrival&)>;

    /** Hands each message that arrived since the last call to handle, in the order of
        arrival, each with its source. */
    void takeArrivals (const Handler& handle);

    /** Called on every tick: when following, looks at the MIDI inputs now and then. */
    void tick();

    juce::StringArray getMidiInputNames() const     { return midiInputs.getNames(); }

    // Called on the MIDI thread, with the name of the input.
    void handleIncomingMidiMessage (const juce::MidiMessage& message, const juce::String& inputName);

    // Called on the network thread, with a message stamped on the clock of the MIDI
    // inputs and the address of its sender.
    void handleIncomingNetworkMessage (const juce::MidiMessage& message, const juce::String& sender);

    // Called on the session's data thread, with a message stamped on the clock of the
    // MIDI inputs and its participant.
    void handleIncomingSessionMessage (const juce::MidiMessage& message, const juce::String& participant);

private:
    InputFollower midiInputs;
    const bool followInputs;
    int ticksToNextInputLook = ticksBetweenInputLooks;
    MessageQueue midiQueue;

    // The network has a hand-over of its own, so that each queue keeps one writer.
    std::unique_ptr<UdpReceiver> udp;
    MessageQueue networkQueue;
    std::unique_ptr<DatagramListener> datagrams;

    // So has each session.
    std::unique_ptr<RtpMidiSession> session;
    const SessionNews sessionNews;
    MessageQueue sessionQueue;
    bool sessionStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorInputs)
};
