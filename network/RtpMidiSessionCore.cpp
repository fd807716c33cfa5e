/*
 * Keeps the state of a network MIDI session and decides what to send and tell, without touching a
 * socket, a thread or a clock. The caller passes in datagrams through receive(), lookup answers
 * through resolved() and the passing of time through tick(), and finds the results queued in an
 * Output. A participant joins in two steps, an invitation accepted on the control port and then
 * one on the data port, whichever side invites. Participants are kept by address and control port;
 * this side's own invitations are retried until joined, and again after the participant leaves.
 * There are no locks, so calls must not overlap.
 */
#include "RtpMidiSessionCore.h"

#include <algorithm>

namespace
{
    // Each CK0 sent adds one to the count and a CK1 received sets it back to 0. With three
    // unanswered, the next due clock drops the participant instead of sending a fourth.
    constexpr int clockAnswersMissedToLose = 3;
    // numClocksSent is raised before it is compared, so clocks 1 to 5 are followed by the short
    // interval and the sixth by the long one.
    constexpr int numFirstClocks = 6;
    constexpr std::size_t rtpHeaderSize = 12;

    // The clock of clock sync: 100 µs units.
    std::uint64_t to100us (RtpMidiSessionCore::Time time)
    {
        // Time counts microseconds, so 1234567 becomes 12345; a negative time becomes 0, as the
        // cast would turn it into a huge number.
        return (std::uint64_t) std::max<std::int64_t> (0, time.count() / 100);
    }

    std::string seconds (std::chrono::milliseconds duration)
    {
        return juce::String ((double) duration.count() / 1000.0).toStdString();
    }
}

// The data port starts as an assumption, the one above the control port, until a data invitation
// shows the real one. invitedAt starts the half-open limit and lastHeard the silence limit, so
// both must be set to now.
RtpMidiSessionCore::Participant RtpMidiSessionCore::makeParticipant (const AppleMidi::Packet& packet, const juce::String& address,
                                                                     int controlPort, Time now)
{
    Participant participant;
    participant.address = address;
    participant.name = packet.name;
    participant.controlPort = controlPort;
    participant.dataPort = controlPort + 1;
    participant.token = packet.token;
    participant.ssrc = packet.ssrc;
    participant.invitedAt = now;
    participant.lastHeard = now;
    return participant;
}

juce::String RtpMidiSessionCore::Participant::getSource() const
{
    return (name.isEmpty() ? juce::String ("network MIDI") : name) + " (" + address + ")";
}

RtpMidiSessionCore::RtpMidiSessionCore (Settings settingsToUse)
    : settings (std::move (settingsToUse)),
      random (settings.seed)
{
    ssrc = (std::uint32_t) random();

    for (const auto& peer : settings.connect)
    {
        Invitation invitation;
        invitation.peer = peer;
        invitation.token = (std::uint32_t) random();
        invitations.push_back (invitation);
    }
}

void RtpMidiSessionCore::say (Output& out, std::string line)
{
    News news { News::Kind::line, {}, {}, {}, std::move (line), 0 };
    out.news.push_back (std::move (news));
}

void RtpMidiSessionCore::send (Output& out, Port from, const juce::String& address, int port, std::vector<juce::uint8> bytes)
{
    out.sends.push_back ({ from, address, port, std::move (bytes) });
}

// Looks by SSRC and not by the map's key, because packets on the data port come from another port
// than the control port in the key.
RtpMidiSessionCore::Participant* RtpMidiSessionCore::find (const juce::String& address, std::uint32_t participantSsrc)
{
    for (auto& [key, participant] : participants)
        if (participant.address == address && participant.ssrc == participantSsrc)
            return &participant;

    return nullptr;
}

// An answer counts only with the token of the current round. restartInvitation() draws a new one,
// so a late answer to an earlier round finds nothing.
RtpMidiSessionCore::Invitation* RtpMidiSessionCore::findInvitation (const juce::String& address, std::uint32_t token)
{
    for (auto& invitation : invitations)
        if (invitation.address == address && invitation.token == token)
            return &invitation;

    return nullptr;
}

// Null for a participant that came by its own invitation, so that its leaving does not restart one
// of ours to the same place.
RtpMidiSessionCore::Invitation* RtpMidiSessionCore::findInvitationOf (const Participant& participant)
{
    if (! participant.invitedHere)
        return nullptr;

    for (auto& invitation : invitations)
        if (invitation.address == participant.address && invitation.peer.port == participant.controlPort)
            return &invitation;

    return nullptr;
}

// controlAccepted is asked for as well, since a participant under the same key may have come by
// its own invitation while ours is still unanswered.
bool RtpMidiSessionCore::isJoined (const Invitation& invitation) const
{
    const auto found = participants.find (invitation.address + ":" + juce::String (invitation.peer.port));
    return invitation.controlAccepted && found != participants.end() && found->second.joined;
}

bool RtpMidiSessionCore::isAllowed (const juce::String& address) const
{
    return settings.allow.empty()
        || std::any_of (settings.allow.begin(), settings.allow.end(), [&] (const auto& range) { return range.contains (address); });
}

void RtpMidiSessionCore::receive (Port on, const juce::String& address, int port, const juce::uint8* bytes, std::size_t size,
                                  Time now, Output& out)
{
    if (AppleMidi::isSessionPacket (bytes, size))
        handleSession (on, address, port, bytes, size, now, out);
    else if (on == Port::data)
        handleData (address, bytes, size, now, out);
    else
        ++numMalformed;
}

void RtpMidiSessionCore::handleSession (Port on, const juce::String& sender, int senderPort,
                                        const juce::uint8* bytes, std::size_t size, Time now, Output& out)
{
    const auto packet = AppleMidi::parse (bytes, size);

    if (! packet.has_value())
    {
        ++numMalformed;
        return;
    }

    switch (packet->kind)
    {
        case AppleMidi::Kind::invitation:   return handleInvitation (*packet, on, sender, senderPort, now, out);
        case AppleMidi::Kind::accepted:     return handleAccepted (*packet, on, sender, now, out);
        case AppleMidi::Kind::rejected:     return handleRejected (*packet, sender, now, out);
        case AppleMidi::Kind::end:          return handleEnd (*packet, sender, now, out);
        case AppleMidi::Kind::clock:        return handleClock (*packet, on, sender, senderPort, now, out);
        case AppleMidi::Kind::feedback:
        case AppleMidi::Kind::other:        break;
    }
}

// Answers NO each time, but limits the lines told: the first is said, later ones within
// refusalLines are only counted, and tick() tells the count.
void RtpMidiSessionCore::refuse (Port on, const juce::String& address, int port, std::uint32_t token, const juce::String& who,
                                 const std::string& why, Time now, Output& out)
{
    send (out, on, address, port, AppleMidi::makeExchange (AppleMidi::Kind::rejected, token, ssrc, settings.name));

    // A host that keeps trying (or a scan) is said once a minute, with a count.
    if (lastRefusalLine.has_value() && now - *lastRefusalLine < settings.timeouts.refusalLines)
    {
        ++numRefusalsUnsaid;
        return;
    }

    lastRefusalLine = now;
    say (out, "network MIDI: refused the invitation of " + (who.isEmpty() ? juce::String ("network MIDI") : who).toStdString()
              + " (" + address.toStdString() + "): " + why);
}

void RtpMidiSessionCore::handleInvitation (const AppleMidi::Packet& in, Port on, const juce::String& sender, int senderPort,
                                           Time now, Output& out)
{
    const auto accept = [&] { send (out, on, sender, senderPort, AppleMidi::makeExchange (AppleMidi::Kind::accepted, in.token, ssrc, settings.name)); };

    if (on == Port::data)
    {
        // On the data port, only what was invited on the control port first.
        auto* participant = find (sender, in.ssrc);

        // The token has to match too, so that a data invitation from before a restart does not
        // complete the new one.
        if (participant == nullptr || participant->token != in.token)
        {
            send (out, on, sender, senderPort, AppleMidi::makeExchange (AppleMidi::Kind::rejected, in.token, ssrc, settings.name));
            return;
        }

        participant->dataPort = senderPort;
        participant->lastHeard = now;
        accept();

        if (! participant->joined)
        {
            participant->joined = true;
            say (out, "network MIDI: " + participant->getSource().toStdString() + " joined");
        }

        return;
    }

    if (! isAllowed (sender))
        return refuse (on, sender, senderPort, in.token, in.name, "not in the allowed addresses", now, out);

    const auto key = sender + ":" + juce::String (senderPort);
    // Looked up before the limits are checked, so that one who already holds a place can repeat or
    // restart its invitation even when all are taken.
    auto existing = participants.find (key);

    if (existing != participants.end())
    {
        // The same invitation again: the same answer. A new SSRC or token: it restarted.
        auto& participant = existing->second;

        if (participant.ssrc != in.ssrc || participant.token != in.token)
        {
            const auto wasJoined = participant.joined;
            // Replaces everything, the stream state and the joined flag included, so it must be
            // accepted on the data port again. wasJoined is read first for that reason.
            participant = makeParticipant (in, sender, senderPort, now);

            if (wasJoined)
                say (out, "network MIDI: " + participant.getSource().toStdString() + " restarted");
        }

        // invitedAt stays as it was, so repeating the same invitation does not stretch the
        // half-open limit.
        participant.lastHeard = now;
        return accept();
    }

    if ((int) participants.size() >= maxParticipants)
        return refuse (on, sender, senderPort, in.token, in.name,
                       "all " + std::to_string (maxParticipants) + " places are taken", now, out);

    const auto fromSender = std::count_if (participants.begin(), participants.end(),
                                           [&] (const auto& entry) { return entry.second.address == sender; });

    if (fromSender >= maxPerAddress)
        return refuse (on, sender, senderPort, in.token, in.name,
                       "it already holds " + std::to_string (maxPerAddress) + " places, the most one address may", now, out);

    participants.emplace (key, makeParticipant (in, sender, senderPort, now));
    accept();
}

void RtpMidiSessionCore::handleAccepted (const AppleMidi::Packet& ok, Port on, const juce::String& sender, Time now, Output& out)
{
    auto* invitation = findInvitation (sender, ok.token);

    if (invitation == nullptr)
        return;

    const auto key = sender + ":" + juce::String (invitation->peer.port);

    if (on == Port::control)
    {
        // A repeated OK would otherwise replace a participant that may have joined by now.
        if (invitation->controlAccepted)
            return;

        invitation->controlAccepted = true;
        invitation->attempts = 0;
        // Due at once, so the next tick() sends the invitation to the data port, with a full count
        // of attempts of its own.
        invitation->nextAttempt = now;

        auto participant = makeParticipant (ok, sender, invitation->peer.port, now);
        participant.token = invitation->token;
        participant.invitedHere = true;
        // emplace() leaves an existing entry alone, so one made by the peer's own invitation has
        // to go first.
        participants.erase (key);
        participants.emplace (key, std::move (participant));
        return;
    }

    auto found = participants.find (key);

    if (found == participants.end() || found->second.joined)
        return;

    auto& participant = found->second;
    participant.joined = true;
    participant.lastHeard = now;
    // Clock sync begins at the next tick(). The side that invited starts it, so handleInvitation()
    // sets no such time.
    participant.nextClock = now;
    invitation->attempts = 0;
    say (out, "network MIDI: " + participant.getSource().toStdString() + " joined");
}

void RtpMidiSessionCore::handleRejected (const AppleMidi::Packet& no, const juce::String& sender, Time now, Output& out)
{
    if (auto* invitation = findInvitation (sender, no.token))
    {
        say (out, "network MIDI: " + invitation->peer.host.toStdString() + ":" + std::to_string (invitation->peer.port)
                  + " (" + sender.toStdString() + ") refused the invitation");
        restartInvitation (*invitation, now + settings.timeouts.invitePause);
    }
}

// Puts an invitation back to its first step and drops the participant under its address and port,
// if there is one. References to that participant are invalid afterwards.
void RtpMidiSessionCore::restartInvitation (Invitation& invitation, Time at)
{
    participants.erase (invitation.address + ":" + juce::String (invitation.peer.port));
    invitation.controlAccepted = false;
    invitation.attempts = 0;
    invitation.token = (std::uint32_t) random();
    invitation.nextAttempt = at;
}

// Ends one participant and, if we had invited it, arranges to invite it again after
// inviteInterval. The iterator is invalid afterwards, so callers must return or hold the next one
// already.
void RtpMidiSessionCore::leave (Participants::iterator it, const std::string& why, bool sayGoodbye, Output& out, Time now)
{
    const auto& participant = it->second;

    // It may still believe itself connected: told, so that it stops sending into the void.
    if (sayGoodbye)
        send (out, Port::control, participant.address, participant.controlPort,
              AppleMidi::makeExchange (AppleMidi::Kind::end, participant.token, ssrc, settings.name));

    // Everything still needed is copied or looked up before the erase, which destroys the
    // participant these calls read.
    const auto source = participant.getSource().toStdString();
    const auto wasJoined = participant.joined;
    auto* invitation = findInvitationOf (participant);
    participants.erase (it);

    if (wasJoined || invitation != nullptr)
        say (out, "network MIDI: " + source + " " + why);

    if (invitation != nullptr)
        restartInvitation (*invitation, now + settings.timeouts.inviteInterval);
}

void RtpMidiSessionCore::handleEnd (const AppleMidi::Packet& by, const juce::String& sender, Time now, Output& out)
{
    // Matched by address and SSRC: a Mac's BY may carry no token.
    for (auto it = participants.begin(); it != participants.end(); ++it)
        if (it->second.address == sender && it->second.ssrc == by.ssrc)
            return leave (it, "left", false, out, now);
}

// Plays both sides of the exchange: CK0 gets a CK1 and CK1 gets a CK2, each repeating the
// timestamps so far and adding ours. At 1234567 µs, ours is 12345.
void RtpMidiSessionCore::handleClock (const AppleMidi::Packet& ck, Port on, const juce::String& sender, int senderPort,
                                      Time now, Output& out)
{
    auto* participant = find (sender, ck.ssrc);

    if (participant == nullptr)
        return;

    participant->lastHeard = now;

    if (ck.count == 0)
        send (out, on, sender, senderPort, AppleMidi::makeClock (ssrc, 1, { ck.timestamps[0], to100us (now), 0 }));
    else if (ck.count == 1)
    {
        // Only this answer clears the count: other packets keep the participant from being silent,
        // but do not show that it answers our clocks.
        participant->numUnanswered = 0;
        send (out, on, sender, senderPort, AppleMidi::makeClock (ssrc, 2, { ck.timestamps[0], ck.timestamps[1], to100us (now) }));
    }
    // An answer to CK2 would start the exchange over, without end.
}

void RtpMidiSessionCore::handleData (const juce::String& sender, const juce::uint8* bytes, std::size_t size, Time now, Output& out)
{
    if (size < rtpHeaderSize)
    {
        ++numMalformed;
        return;
    }

    // Bytes 8 to 11 are the SSRC, highest first: 00 00 01 02 gives 258. The size check above keeps
    // them within the datagram.
    const auto packetSsrc = ((std::uint32_t) bytes[8] << 24) | ((std::uint32_t) bytes[9] << 16) | ((std::uint32_t) bytes[10] << 8) | bytes[11];
    // A stranger's packet, or one that comes before the joining, is dropped without being counted
    // as malformed.
    auto* participant = find (sender, packetSsrc);

    if (participant == nullptr || ! participant->joined)
        return;

    participant->lastHeard = now;
    const auto source = participant->getSource();
    const auto outcome = participant->stream.receive (bytes, size, [&] (const juce::uint8* message, int messageSize)
    {
        // The bytes are copied, since the caller may read the next datagram into the same buffer
        // before it looks at the news.
        out.news.push_back ({ News::Kind::message, source, { message, message + messageSize }, now, {}, 0 });
    });

    if (outcome.malformed)
        ++numMalformed;

    // Told as a count, not a line: a lossy link loses many times a second, and the
    // program says losses at the rate it chooses.
    if (outcome.numLost > 0)
        out.news.push_back ({ News::Kind::lost, source, {}, now, {}, outcome.numLost });

    // Messages that a lost packet broke, or that were too long to keep, count as dropped.
    if (const auto numDropped = outcome.numBroken + outcome.numTooLong; numDropped > 0)
        out.news.push_back ({ News::Kind::dropped, source, {}, now, {}, numDropped });
}

void RtpMidiSessionCore::tick (Time now, Output& out)
{
    for (auto it = participants.begin(); it != participants.end();)
    {
        // Taken first, as both erase() and leave() invalidate the current iterator.
        auto next = std::next (it);
        auto& participant = it->second;

        if (! participant.joined && ! participant.invitedHere && now - participant.invitedAt >= settings.timeouts.halfOpen)
        {
            // Half-open: its place is free again. Nothing is said; a scan would say it often.
            participants.erase (it);
        }
        else if (now - participant.lastHeard >= settings.timeouts.silence)
        {
            leave (it, "left: silent for " + seconds (settings.timeouts.silence) + " s", true, out, now);
        }
        else if (participant.invitedHere && participant.joined && now >= participant.nextClock)
        {
            if (participant.numUnanswered >= clockAnswersMissedToLose)
            {
                leave (it, "lost: no answer to clock sync", true, out, now);
            }
            else
            {
                ++participant.numUnanswered;
                ++participant.numClocksSent;
                send (out, Port::data, participant.address, participant.dataPort, AppleMidi::makeClock (ssrc, 0, { to100us (now), 0, 0 }));
                participant.nextClock = now + (participant.numClocksSent < numFirstClocks ? settings.timeouts.firstClockInterval
                                                                                           : settings.timeouts.clockInterval);
            }
        }

        it = next;
    }

    // A count above 0 means that lastRefusalLine has been set, which makes the dereference valid.
    // After one refusal told and two counted, this says 2 more and begins a new span.
    if (numRefusalsUnsaid > 0 && now - *lastRefusalLine >= settings.timeouts.refusalLines)
    {
        say (out, "network MIDI: " + std::to_string (numRefusalsUnsaid) + " more invitation(s) refused in the last "
                  + seconds (settings.timeouts.refusalLines) + " s");
        numRefusalsUnsaid = 0;
        lastRefusalLine = now;
    }

    for (std::size_t i = 0; i < invitations.size(); ++i)
        invite (i, now, out);
}

void RtpMidiSessionCore::invite (std::size_t index, Time now, Output& out)
{
    auto& invitation = invitations[index];

    if (invitation.lookingUp || now < invitation.nextAttempt || isJoined (invitation))
        return;

    if (invitation.controlAccepted)
        return sendInvitation (invitation, now, out);

    // Looked up at each attempt: the network may come up after the program. An address
    // needs no lookup.
    if (parseIPv4 (invitation.peer.host.toStdString()).has_value())
    {
        invitation.address = invitation.peer.host;
        return sendInvitation (invitation, now, out);
    }

    // Blocks further attempts until resolved() is called, so the caller has to report each lookup,
    // a failed one with an empty address.
    invitation.lookingUp = true;
    out.lookups.push_back ({ index, invitation.peer.host });
}

void RtpMidiSessionCore::resolved (std::size_t index, const juce::String& address, Time now, Output& out)
{
    if (index >= invitations.size() || ! invitations[index].lookingUp)
        return;

    auto& invitation = invitations[index];
    invitation.lookingUp = false;
    const auto host = invitation.peer.host.toStdString();

    if (address.isEmpty())
    {
        if (! invitation.unresolvedSaid)
            say (out, "network MIDI: " + host + ": the name does not resolve; trying again");

        // Timed from the answer: a lookup that hangs is not asked again at once.
        invitation.unresolvedSaid = true;
        invitation.nextAttempt = now + settings.timeouts.inviteInterval;
        return;
    }

    if (invitation.unresolvedSaid)
        say (out, "network MIDI: " + host + " resolves to " + address.toStdString());

    invitation.unresolvedSaid = false;
    invitation.address = address;
    sendInvitation (invitation, now, out);
}

void RtpMidiSessionCore::sendInvitation (Invitation& invitation, Time now, Output& out)
{
    // With a limit of 3, three invitations go out inviteInterval apart, and the fourth call sends
    // nothing and starts over after invitePause with a new token. The data port gets a count of
    // its own, as handleAccepted() resets attempts.
    if (invitation.attempts >= settings.timeouts.invitationsBeforePause)
        return restartInvitation (invitation, now + settings.timeouts.invitePause);

    ++invitation.attempts;
    invitation.nextAttempt = now + settings.timeouts.inviteInterval;
    auto in = AppleMidi::makeExchange (AppleMidi::Kind::invitation, invitation.token, ssrc, settings.name);

    // The control IN from the control port, the data IN from the data port above it.
    if (! invitation.controlAccepted)
        send (out, Port::control, invitation.address, invitation.peer.port, std::move (in));
    else
        send (out, Port::data, invitation.address, invitation.peer.port + 1, std::move (in));
}

// Queues a goodbye to each participant, the ones not yet joined included, and tells no lines. The
// caller still has to send what is in out.
void RtpMidiSessionCore::close (Output& out)
{
    for (const auto& [key, participant] : participants)
        send (out, Port::control, participant.address, participant.controlPort,
              AppleMidi::makeExchange (AppleMidi::Kind::end, participant.token, ssrc, settings.name));

    participants.clear();
}

// Has to name each deadline that tick() acts on, under the same conditions: the caller runs tick()
// when this time has come, so one left out here would be late. Time::max() means that nothing is
// due.
RtpMidiSessionCore::Time RtpMidiSessionCore::getNextTick() const
{
    auto next = Time::max();

    for (const auto& [key, participant] : participants)
    {
        if (! participant.joined && ! participant.invitedHere)
            next = std::min (next, participant.invitedAt + std::chrono::duration_cast<Time> (settings.timeouts.halfOpen));

        next = std::min (next, participant.lastHeard + std::chrono::duration_cast<Time> (settings.timeouts.silence));

        if (participant.invitedHere && participant.joined)
            next = std::min (next, participant.nextClock);
    }

    if (numRefusalsUnsaid > 0)
        next = std::min (next, *lastRefusalLine + std::chrono::duration_cast<Time> (settings.timeouts.refusalLines));

    // One being looked up or joined is left out, because its nextAttempt may be long past and
    // would keep the caller from sleeping.
    for (const auto& invitation : invitations)
        if (! invitation.lookingUp && ! isJoined (invitation))
            next = std::min (next, invitation.nextAttempt);

    return next;
}
