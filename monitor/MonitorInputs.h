#pragma once

#include "ActiveSensing.h"
#include "DatagramListener.h"
#include "InputFollower.h"
#include "MessageQueue.h"
#include "RtpMidiSession.h"
#include "TimecodeBoard.h"

#include <functional>
#include <map>

/** Every input of the monitor, and the hand-over of what they receive to the message
    thread: the MIDI inputs with their follower, MSC over Ethernet, and network MIDI
    sessions.

    Each source (a MIDI input, the UDP receiver, each participant of the session) writes
    into a lane of its own of the queue, so that a flood from one never takes the place
    of another's GO. MIDI Time Code takes no place in a lane: each source's thread hands
    it to that source's timecode on the board, as it arrives; nor does Active Sensing,
    which stamps its source's stamp. takeArrivals() merges the lanes in the order of arrival, so that
    the picture ends on the message that came last, whichever way it came. Messages
    dropped on the way are counted by source and told on a tick. Everything but the
    deliveries happens on the message thread.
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

    /** Says a line on the message thread: "3 message(s) from UDP port 6004 dropped". */
    using Say = std::function<void (const std::string& line)>;

    /** The MIDI inputs that were closed (gone away) and opened (back, or new) as they
        are followed; on the message thread. */
    using InputChanges = std::function<void (const juce::StringArray& closed, const juce::StringArray& opened)>;

    /** Opens nothing yet; ports must outlive the inputs. udp and session may be null;
        the session is opened and not yet started. Timecode goes to timecode, and Active
        Sensing to its input's stamp on sensing; nowhere where they are null. */
    MonitorInputs (MidiInputPorts& ports, bool followInputs, std::unique_ptr<UdpReceiver> udp,
                   std::unique_ptr<RtpMidiSession> session = nullptr, SessionNews sessionNews = {},
                   Say sayDrops = {}, std::shared_ptr<TimecodeBoard> timecode = {},
                   std::shared_ptr<ActiveSensingBoard> sensing = {}, InputChanges inputChanges = {});

    /** Stops every delivery before the queues go. */
    ~MonitorInputs();

    /** Opens every MIDI input there is, and starts listening on the network. */
    void open();

    /** Stops and closes every input; returns once no delivery is running. */
    void close();

    using Handler = MessageQueue::Handler;

    /** Hands each message that had arrived when the call began to handle, in the order
        of arrival, each with its source. */
    void takeArrivals (const Handler& handle);

    /** Called on every tick: tells the messages dropped since the last tick and, when
        following, looks at the MIDI inputs now and then. */
    void tick();

    juce::StringArray getMidiInputNames() const     { return midiInputs.getNames(); }

    // Called on the network thread, with a message stamped on the clock of the MIDI
    // inputs and the address of its sender.
    void handleIncomingNetworkMessage (const juce::MidiMessage& message, const juce::String& sender);

    // Called on the session's data thread, with a message stamped on the clock of the
    // MIDI inputs and its participant; and with the participant's messages lost on the way.
    void handleIncomingSessionMessage (const juce::MidiMessage& message, const juce::String& participant);
    void handleSessionDrops (const juce::String& participant, int numDropped);

    /** The session's participants that have lanes of their own; more share one. */
    static constexpr int maxParticipantLanes = RtpMidiSession::maxParticipants;

private:
    InputFollower::Delivery makeMidiDelivery (const juce::String& inputName);
    int getParticipantLane (const juce::String& participant);
    bool takeTimecode (const juce::MidiMessage& message, const juce::String& source);
    bool takeBesideTheLanes (const juce::MidiMessage& message, const juce::String& source);

    MessageQueue queue;
    const std::shared_ptr<TimecodeBoard> timecode;
    const std::shared_ptr<ActiveSensingBoard> sensing;
    const InputChanges inputChanges;
    InputFollower midiInputs;
    const bool followInputs;
    int ticksToNextInputLook = ticksBetweenInputLooks;
    const Say sayDrops;

    std::unique_ptr<UdpReceiver> udp;
    const int udpLane;
    std::unique_ptr<DatagramListener> datagrams;

    std::unique_ptr<RtpMidiSession> session;
    const SessionNews sessionNews;
    bool sessionStarted = false;

    // The session's thread's own: the lane of each participant that sent lately, and the
    // one that the rest share when every lane of theirs is busy.
    const int sharedSessionLane;
    std::map<juce::String, int> participantLanes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorInputs)
};
