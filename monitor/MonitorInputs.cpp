/*
 * Sorts what MIDI inputs, a UDP socket and a network MIDI session receive, and queues what is left
 * for the message thread. Active Sensing and timecode go straight to their boards on the receiving
 * thread; other messages are pushed into a queue lane belonging to their source. The constructor
 * claims the fixed lanes, open() starts the deliveries and close() ends them. Between the two, the
 * owner calls takeArrivals() for the messages and tick() for drop reports and for inputs plugged
 * in or out. A final takeArrivals() after close() collects what was still waiting.
 */
#include "MonitorInputs.h"

MonitorInputs::MonitorInputs (MidiInputPorts& ports, bool shouldFollowInputs, std::unique_ptr<UdpReceiver> udpToUse,
                              std::unique_ptr<RtpMidiSession> sessionToUse, SessionNews newsToUse, Say sayDropsToUse,
                              std::shared_ptr<TimecodeBoard> timecodeToUse, std::shared_ptr<ActiveSensingBoard> sensingToUse,
                              InputChanges inputChangesToUse)
    : timecode (std::move (timecodeToUse)),
      sensing (std::move (sensingToUse)),
      inputChanges (std::move (inputChangesToUse)),
      midiInputs (ports, [this] (const juce::String& inputName) { return makeMidiDelivery (inputName); }),
      followInputs (shouldFollowInputs),
      sayDrops (std::move (sayDropsToUse)),
      udp (std::move (udpToUse)),
      udpLane (queue.claim (udp != nullptr ? udp->getDescription() : juce::String ("MSC over Ethernet"))),
      session (std::move (sessionToUse)),
      sessionNews (std::move (newsToUse)),
      sharedSessionLane (queue.claim ("network MIDI"))
{
}

MonitorInputs::~MonitorInputs()
{
    // This may be the second call, since MainComponent closes the inputs itself to take the last
    // arrivals, so close() has to bear being repeated.
    close();
}

InputFollower::Delivery MonitorInputs::makeMidiDelivery (const juce::String& inputName)
{
    const auto lane = queue.claim (inputName);

    // With all 64 lanes taken, claim() gives -1, which must never reach push() as an index; the
    // input gets an empty delivery instead.
    if (lane < 0)
        return {};

    // The lane is given up when the input's delivery goes, once the input is closed.
    struct Claim
    {
        // The delivery's copies share one Claim, so the lane is released once, when the last copy
        // goes and no push can follow.
        ~Claim()    { queue.release (lane); }

        MessageQueue& queue;
        const int lane;
        const juce::String name;
        const std::shared_ptr<TimecodeBoard::Source> timecode;
        const std::shared_ptr<ActiveSensingBoard::Stamp> sensing;
    };

    // The timecode source and the sensing stamp are looked up once here, so a message needs no
    // search by name.
    return [claim = std::shared_ptr<Claim> (new Claim { queue, lane, inputName, timecode != nullptr ? timecode->getSource (inputName) : nullptr,
                                                        sensing != nullptr ? sensing->getStamp (inputName) : nullptr })]
           (const juce::MidiMessage& message)
    {
        if (ActiveSensingBoard::isActiveSensing (message.getRawData(), message.getRawDataSize()))
        {
            if (claim->sensing != nullptr)
                claim->sensing->heard (juce::Time::currentTimeMillis());

            // Swallowed even without a board, so this steady traffic never uses up lane slots or
            // counts as a message.
            return;
        }

        if (TimecodeMessages::isTimecode (message.getRawData(), message.getRawDataSize()))
        {
            if (claim->timecode != nullptr)
                claim->timecode->receive (message.getRawData(), message.getRawDataSize(), TimecodeBoard::getNowMs());

            return;
        }

        // The result can be ignored: a full lane counts the message itself, and tick() reports it.
        claim->queue.push (claim->lane, message, claim->name);
    };
}

void MonitorInputs::open()
{
    midiInputs.openAll();

    if (udp != nullptr && datagrams == nullptr)
        datagrams = std::make_unique<DatagramListener> (*udp, [this] (const juce::String& sender, const juce::MidiMessage& message)
                                                              {
                                                                  handleIncomingNetworkMessage (message, sender);
                                                              });

    if (session != nullptr && ! sessionStarted)
    {
        // close() leaves this set, so the session is started only once, however often open() is
        // called.
        sessionStarted = true;
        session->start ({ [this] (const juce::String& participant, const juce::MidiMessage& message)
                          {
                              handleIncomingSessionMessage (message, participant);
                          },
                          sessionNews.say,
                          sessionNews.lost,
                          [this] (const juce::String& participant, int numDropped)
                          {
                              handleSessionDrops (participant, numDropped);
                          } });
    }
}

void MonitorInputs::close()
{
    // Closing an input waits for a delivery that is still running, and stopping the
    // listener for its thread, so both go before the queue they deliver into.
    midiInputs.closeAll();
    datagrams = nullptr;

    // The session may still hand on received messages while it stops, so its lanes stay claimed
    // here.
    if (session != nullptr)
        session->stop();
}

bool MonitorInputs::takeTimecode (const juce::MidiMessage& message, const juce::String& source)
{
    if (! TimecodeMessages::isTimecode (message.getRawData(), message.getRawDataSize()))
        return false;

    if (timecode != nullptr)
        timecode->getSource (source)->receive (message.getRawData(), message.getRawDataSize(), TimecodeBoard::getNowMs());

    // True means the message is used up, with or without a board; the callers queue only on false.
    return true;
}

bool MonitorInputs::takeBesideTheLanes (const juce::MidiMessage& message, const juce::String& source)
{
    if (! ActiveSensingBoard::isActiveSensing (message.getRawData(), message.getRawDataSize()))
        return takeTimecode (message, source);

    if (sensing != nullptr)
        sensing->heard (source);

    return true;
}

void MonitorInputs::handleIncomingNetworkMessage (const juce::MidiMessage& message, const juce::String& sender)
{
    if (! takeBesideTheLanes (message, sender))
        queue.push (udpLane, message, sender);
}

// Finds or claims the participant's lane, falling back to the shared one. The map has no lock and
// a lane takes one writer at a time, so the session's message and drop callbacks must not overlap.
int MonitorInputs::getParticipantLane (const juce::String& participant)
{
    if (const auto known = participantLanes.find (participant); known != participantLanes.end())
        return known->second;

    // Participants come and go: the lane of one whose messages have all been taken is
    // given up for the newcomer.
    if ((int) participantLanes.size() >= maxParticipantLanes)
    {
        for (auto it = participantLanes.begin(); it != participantLanes.end(); ++it)
        {
            // Only this side pushes into the lane, so once seen empty it stays empty until
            // released. Drops still uncounted keep their label until takeDrops() has reported
            // them.
            if (queue.isEmpty (it->second))
            {
                queue.release (it->second);
                participantLanes.erase (it);
                break;
            }
        }
    }

    // Checked again because every lane may still hold messages. A failed claim is not stored, so
    // the participant's next message tries again.
    if ((int) participantLanes.size() < maxParticipantLanes)
        if (const auto lane = queue.claim (participant); lane >= 0)
            return participantLanes[participant] = lane;

    return sharedSessionLane;
}

void MonitorInputs::handleIncomingSessionMessage (const juce::MidiMessage& message, const juce::String& participant)
{
    if (! takeBesideTheLanes (message, participant))
        queue.push (getParticipantLane (participant), message, participant);
}

void MonitorInputs::handleSessionDrops (const juce::String& participant, int numDropped)
{
    queue.countDropped (getParticipantLane (participant), numDropped);
}

void MonitorInputs::takeArrivals (const Handler& handle)
{
    queue.takeArrivals (handle);
}

void MonitorInputs::tick()
{
    // Needed even without sayDrops: taking the counts zeroes them, and a released lane is not
    // freed while its count is above zero.
    queue.takeDrops ([this] (const juce::String& label, int numDropped)
                     {
                         if (sayDrops != nullptr)
                             sayDrops (std::to_string (numDropped) + " message(s) from " + label.toStdString() + " dropped");
                     });

    if (followInputs && --ticksToNextInputLook <= 0)
    {
        const auto changes = midiInputs.follow();
        ticksToNextInputLook = ticksBetweenInputLooks;

        if (inputChanges != nullptr && (! changes.closed.isEmpty() || ! changes.opened.isEmpty()))
            inputChanges (changes.closed, changes.opened);
    }
}
