#include "RtpMidiSession.h"

#include "AppleMidiPacket.h"
#include "SessionAnnouncer.h"
#include "SocketErrors.h"

#include <random>

#if JUCE_WINDOWS
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <netdb.h>
 #include <sys/socket.h>
 #include <netinet/in.h>
 #include <arpa/inet.h>
#endif

namespace
{
    using Clock = std::chrono::steady_clock;
    using SocketErrors::getLastSocketError;

    constexpr int receiveBufferSize = 1 << 20;
    constexpr int maxDatagramSize = 65536;
    constexpr int clockAnswersMissedToLose = 3;
    constexpr int numFirstClocks = 6;

    std::unique_ptr<juce::DatagramSocket> bindSocket (int port, std::string& reason)
    {
        auto socket = std::make_unique<juce::DatagramSocket> (false);

        if (socket->getRawSocketHandle() < 0)
        {
            reason = getLastSocketError();
            return nullptr;
        }

        // Another program on the same port would take some of the traffic.
        socket->setEnablePortReuse (false);
        SocketErrors::setReceiveBufferSize (socket->getRawSocketHandle(), receiveBufferSize);

        if (! socket->bindToPort (port))
        {
            reason = getLastSocketError();
            return nullptr;
        }

        return socket;
    }

    // The IPv4 address of a name, or of an address written out; empty where there is none.
    juce::String resolve (const juce::String& host)
    {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;

        if (getaddrinfo (host.toRawUTF8(), nullptr, &hints, &found) != 0 || found == nullptr)
            return {};

        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*> (found->ai_addr);
        inet_ntop (AF_INET, &address->sin_addr, text, sizeof (text));
        freeaddrinfo (found);
        return text;
    }

    std::optional<std::uint32_t> parseIPv4 (const std::string& text)
    {
        in_addr address {};

        if (inet_pton (AF_INET, text.c_str(), &address) != 1)
            return std::nullopt;

        return ntohl (address.s_addr);
    }

    // The clock of clock sync: 100 µs units from an origin of this program's own.
    std::uint64_t now100us()
    {
        return (std::uint64_t) (juce::Time::getMillisecondCounterHiRes() * 10.0);
    }
}

std::optional<RtpMidiAllowed> RtpMidiAllowed::parse (const std::string& text)
{
    const auto slash = text.find ('/');
    const auto address = parseIPv4 (text.substr (0, slash));
    auto prefix = 32;

    if (! address.has_value())
        return std::nullopt;

    if (slash != std::string::npos)
    {
        const auto digits = text.substr (slash + 1);

        if (digits.empty() || digits.size() > 2 || digits.find_first_not_of ("0123456789") != std::string::npos)
            return std::nullopt;

        prefix = std::stoi (digits);

        if (prefix > 32)
            return std::nullopt;
    }

    const auto mask = prefix == 0 ? 0u : ~0u << (32 - prefix);
    return RtpMidiAllowed { *address & mask, mask };
}

bool RtpMidiAllowed::contains (const juce::String& text) const
{
    const auto value = parseIPv4 (text.toStdString());
    return value.has_value() && (*value & mask) == address;
}

std::optional<RtpMidiPeer> RtpMidiPeer::parse (const std::string& text)
{
    const auto colon = text.rfind (':');

    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;

    const auto digits = text.substr (colon + 1);

    if (digits.size() > 5 || digits.find_first_not_of ("0123456789") != std::string::npos)
        return std::nullopt;

    const auto port = std::stoi (digits);
    const auto host = text.substr (0, colon);

    if (port < 1 || port > 65534 || host.find_first_of (" :/") != std::string::npos)
        return std::nullopt;

    return RtpMidiPeer { juce::String::fromUTF8 (host.c_str()), port };
}

juce::String RtpMidiSession::getDefaultName()
{
    const auto host = juce::SystemStats::getComputerName().upToFirstOccurrenceOf (".", false, false);
    return host.isEmpty() ? juce::String ("Cindravox") : "Cindravox " + host;
}

struct RtpMidiSession::Impl
{
    struct Participant
    {
        juce::String address, name;
        int controlPort = 0, dataPort = 0;
        std::uint32_t token = 0, ssrc = 0;
        bool joined = false;            // both ports answered
        bool invitedHere = false;
        Clock::time_point lastHeard;
        RtpMidiStream stream;

        // As initiator: the clock exchanges sent, and how many went unanswered.
        int numClocksSent = 0;
        int numUnanswered = 0;
        Clock::time_point nextClock;

        juce::String getSource() const     { return (name.isEmpty() ? juce::String ("network MIDI") : name) + " (" + address + ")"; }
    };

    // A session that this program invites, and keeps inviting.
    struct Invitation
    {
        RtpMidiPeer peer;
        juce::String address;           // resolved at each attempt
        bool unresolvedSaid = false;
        std::uint32_t token = 0;
        bool controlAccepted = false;
        int attempts = 0;
        Clock::time_point nextAttempt;
    };

    explicit Impl (Settings settingsToUse)
        : settings (std::move (settingsToUse))
    {
        std::random_device entropy;
        random.seed (entropy());
        ssrc = nextRandom();

        for (const auto& peer : settings.connect)
            invitations.push_back ({ peer, {}, false, nextRandom(), false, 0, Clock::now() });
    }

    std::uint32_t nextRandom()     { return (std::uint32_t) random(); }

    ~Impl()
    {
        stop();
    }

    void stop()
    {
        // Withdrawn first: its thread may be waiting for the lock taken below.
        announcer.reset();
        quitting = true;

        for (auto* thread : { &controlThread, &dataThread })
            if (thread->joinable())
                thread->join();

        // Goodbye to everyone, from the control port to theirs.
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& [key, participant] : participants)
            send (*control, participant.address, participant.controlPort,
                  AppleMidi::makeExchange (AppleMidi::Kind::end, participant.token, ssrc, settings.name));

        participants.clear();
    }

    bool bind (std::string& reason)
    {
        if (settings.port != 0)
        {
            control = bindSocket (settings.port, reason);

            if (control == nullptr)
            {
                reason = "RTP-MIDI port " + std::to_string (settings.port) + ": " + reason;
                return false;
            }

            data = bindSocket (settings.port + 1, reason);

            if (data == nullptr)
            {
                reason = "RTP-MIDI port " + std::to_string (settings.port + 1) + ": " + reason;
                return false;
            }

            return true;
        }

        // Any free pair: a free port, and the one above it if that is free too.
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            control = bindSocket (0, reason);

            if (control == nullptr)
                return false;

            const auto port = control->getBoundPort();

            if (port < 65535 && (data = bindSocket (port + 1, reason)) != nullptr)
            {
                settings.port = port;
                return true;
            }
        }

        reason = "RTP-MIDI: no free pair of ports";
        return false;
    }

    void start()
    {
        controlThread = std::thread ([this] { run (*control, true); });
        dataThread = std::thread ([this] { run (*data, false); });

        if (settings.announce)
            announcer = SessionAnnouncer::start (settings.name, settings.port,
                                                 { [this] (const std::string& line)
                                                   {
                                                       const std::lock_guard<std::mutex> guard (lock);
                                                       say (line);
                                                   },
                                                   [this] (const juce::String& name)
                                                   {
                                                       const std::lock_guard<std::mutex> guard (lock);
                                                       settings.name = name;
                                                   } });
    }

    void run (juce::DatagramSocket& socket, bool isControl)
    {
        std::vector<juce::uint8> buffer ((std::size_t) maxDatagramSize);

        while (! quitting)
        {
            if (socket.waitUntilReady (true, 50) == 1)
            {
                juce::String sender;
                int senderPort = 0;
                const auto size = socket.read (buffer.data(), maxDatagramSize, false, sender, senderPort);

                if (size > 0)
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    handle (buffer.data(), (std::size_t) size, sender, senderPort, isControl);
                }
            }

            if (isControl)
            {
                const std::lock_guard<std::mutex> guard (lock);
                tick();
            }
        }
    }

    void say (const std::string& line)
    {
        if (callbacks.event != nullptr)
            callbacks.event (line);
    }

    void send (juce::DatagramSocket& socket, const juce::String& address, int port, const std::vector<juce::uint8>& bytes)
    {
        socket.write (address, port, bytes.data(), (int) bytes.size());
    }

    Participant* find (const juce::String& address, std::uint32_t participantSsrc)
    {
        for (auto& [key, participant] : participants)
            if (participant.address == address && participant.ssrc == participantSsrc)
                return &participant;

        return nullptr;
    }

    Invitation* findInvitation (const juce::String& address, std::uint32_t token)
    {
        for (auto& invitation : invitations)
            if (invitation.address == address && invitation.token == token)
                return &invitation;

        return nullptr;
    }

    bool isAllowed (const juce::String& address) const
    {
        if (settings.allow.empty())
            return true;

        for (const auto& range : settings.allow)
            if (range.contains (address))
                return true;

        return false;
    }

    void handle (const juce::uint8* bytes, std::size_t size, const juce::String& sender, int senderPort, bool isControl)
    {
        if (! AppleMidi::isSessionPacket (bytes, size))
        {
            if (isControl)
                ++numMalformed;
            else
                handleData (bytes, size, sender);

            return;
        }

        const auto packet = AppleMidi::parse (bytes, size);

        if (! packet.has_value())
        {
            ++numMalformed;
            return;
        }

        auto& socket = isControl ? *control : *data;

        switch (packet->kind)
        {
            case AppleMidi::Kind::invitation:   return handleInvitation (*packet, sender, senderPort, isControl, socket);
            case AppleMidi::Kind::accepted:     return handleAccepted (*packet, sender, isControl);
            case AppleMidi::Kind::rejected:     return handleRejected (*packet, sender);
            case AppleMidi::Kind::end:          return handleEnd (*packet, sender);
            case AppleMidi::Kind::clock:        return handleClock (*packet, sender, senderPort, socket);
            case AppleMidi::Kind::feedback:
            case AppleMidi::Kind::other:        break;
        }
    }

    void handleInvitation (const AppleMidi::Packet& in, const juce::String& sender, int senderPort,
                           bool isControl, juce::DatagramSocket& socket)
    {
        const auto refuse = [&] { send (socket, sender, senderPort, AppleMidi::makeExchange (AppleMidi::Kind::rejected, in.token, ssrc, settings.name)); };
        const auto accept = [&] { send (socket, sender, senderPort, AppleMidi::makeExchange (AppleMidi::Kind::accepted, in.token, ssrc, settings.name)); };

        if (! isAllowed (sender))
            return refuse();

        const auto key = sender + ":" + juce::String (isControl ? senderPort : senderPort - 1);

        if (isControl)
        {
            auto existing = participants.find (key);

            if (existing != participants.end())
            {
                // The same invitation again: the same answer. A new SSRC or token: it restarted.
                if (existing->second.ssrc != in.ssrc || existing->second.token != in.token)
                {
                    existing->second = newParticipant (in, sender, senderPort);
                    say ("network MIDI: " + existing->second.getSource().toStdString() + " restarted");
                }

                existing->second.lastHeard = Clock::now();
                return accept();
            }

            if ((int) participants.size() >= maxParticipants)
                return refuse();

            participants.emplace (key, newParticipant (in, sender, senderPort));
            return accept();
        }

        // On the data port, only what was invited on the control port first.
        auto* participant = find (sender, in.ssrc);

        if (participant == nullptr || participant->token != in.token)
            return refuse();

        participant->dataPort = senderPort;
        participant->lastHeard = Clock::now();
        accept();

        if (! participant->joined)
        {
            participant->joined = true;
            say ("network MIDI: " + participant->getSource().toStdString() + " joined");
        }
    }

    Participant newParticipant (const AppleMidi::Packet& in, const juce::String& address, int controlPort)
    {
        Participant participant;
        participant.address = address;
        participant.name = in.name;
        participant.controlPort = controlPort;
        participant.dataPort = controlPort + 1;
        participant.token = in.token;
        participant.ssrc = in.ssrc;
        participant.lastHeard = Clock::now();
        return participant;
    }

    void handleAccepted (const AppleMidi::Packet& ok, const juce::String& sender, bool isControl)
    {
        auto* invitation = findInvitation (sender, ok.token);

        if (invitation == nullptr)
            return;

        const auto key = sender + ":" + juce::String (invitation->peer.port);

        if (isControl)
        {
            if (invitation->controlAccepted)
                return;

            invitation->controlAccepted = true;
            invitation->attempts = 0;
            invitation->nextAttempt = Clock::now();

            Participant participant = newParticipant (ok, sender, invitation->peer.port);
            participant.token = invitation->token;
            participant.invitedHere = true;
            participants.erase (key);
            participants.emplace (key, std::move (participant));
            return;
        }

        auto found = participants.find (key);

        if (found == participants.end() || found->second.joined)
            return;

        auto& participant = found->second;
        participant.joined = true;
        participant.lastHeard = Clock::now();
        participant.nextClock = Clock::now();
        invitation->attempts = 0;
        say ("network MIDI: " + participant.getSource().toStdString() + " joined");
    }

    void handleRejected (const AppleMidi::Packet& no, const juce::String& sender)
    {
        if (auto* invitation = findInvitation (sender, no.token))
        {
            say ("network MIDI: " + invitation->peer.host.toStdString() + ":" + std::to_string (invitation->peer.port)
                 + " (" + sender.toStdString() + ") refused the invitation");
            restartInvitation (*invitation, settings.timeouts.invitePause);
        }
    }

    void restartInvitation (Invitation& invitation, std::chrono::milliseconds after)
    {
        participants.erase (invitation.address + ":" + juce::String (invitation.peer.port));
        invitation.controlAccepted = false;
        invitation.attempts = 0;
        invitation.token = nextRandom();
        invitation.nextAttempt = Clock::now() + after;
    }

    Invitation* findInvitationOf (const Participant& participant)
    {
        if (! participant.invitedHere)
            return nullptr;

        for (auto& invitation : invitations)
            if (invitation.address == participant.address && invitation.peer.port == participant.controlPort)
                return &invitation;

        return nullptr;
    }

    void leave (std::map<juce::String, Participant>::iterator it, const std::string& why, std::chrono::milliseconds reinviteAfter)
    {
        const auto source = it->second.getSource().toStdString();
        const auto wasJoined = it->second.joined;
        auto* invitation = findInvitationOf (it->second);
        participants.erase (it);

        if (wasJoined || invitation != nullptr)
            say ("network MIDI: " + source + " " + why);

        if (invitation != nullptr)
            restartInvitation (*invitation, reinviteAfter);
    }

    void handleEnd (const AppleMidi::Packet& by, const juce::String& sender)
    {
        // Matched by address and SSRC: a Mac's BY may carry no token.
        for (auto it = participants.begin(); it != participants.end(); ++it)
            if (it->second.address == sender && it->second.ssrc == by.ssrc)
                return leave (it, "left", settings.timeouts.inviteInterval);
    }

    void handleClock (const AppleMidi::Packet& ck, const juce::String& sender, int senderPort, juce::DatagramSocket& socket)
    {
        auto* participant = find (sender, ck.ssrc);

        if (participant == nullptr)
            return;

        participant->lastHeard = Clock::now();

        if (ck.count == 0)
            send (socket, sender, senderPort, AppleMidi::makeClock (ssrc, 1, { ck.timestamps[0], now100us(), 0 }));
        else if (ck.count == 1)
        {
            participant->numUnanswered = 0;
            send (socket, sender, senderPort, AppleMidi::makeClock (ssrc, 2, { ck.timestamps[0], ck.timestamps[1], now100us() }));
        }
        // An answer to CK2 would start the exchange over, without end.
    }

    void handleData (const juce::uint8* bytes, std::size_t size, const juce::String& sender)
    {
        if (size < 12)
        {
            ++numMalformed;
            return;
        }

        const auto packetSsrc = ((std::uint32_t) bytes[8] << 24) | ((std::uint32_t) bytes[9] << 16) | ((std::uint32_t) bytes[10] << 8) | bytes[11];
        auto* participant = find (sender, packetSsrc);

        if (participant == nullptr || ! participant->joined)
            return;

        participant->lastHeard = Clock::now();
        const auto source = participant->getSource();
        const auto outcome = participant->stream.receive (bytes, size, [&] (const juce::uint8* message, int messageSize)
        {
            if (callbacks.message != nullptr)
                callbacks.message (source, juce::MidiMessage (message, messageSize, juce::Time::getMillisecondCounterHiRes() * 0.001));
        });

        if (outcome.malformed)
            ++numMalformed;

        if (outcome.numLost > 0)
        {
            say ("network MIDI: " + std::to_string (outcome.numLost) + " packet(s) lost from " + source.toStdString());

            if (callbacks.lost != nullptr)
                callbacks.lost (source, outcome.numLost);
        }
    }

    void tick()
    {
        const auto now = Clock::now();

        for (auto it = participants.begin(); it != participants.end();)
        {
            auto next = std::next (it);
            auto& participant = it->second;

            if (now - participant.lastHeard > settings.timeouts.silence)
            {
                leave (it, "left: silent for " + juce::String ((double) settings.timeouts.silence.count() / 1000.0).toStdString() + " s", settings.timeouts.inviteInterval);
            }
            else if (participant.invitedHere && participant.joined && now >= participant.nextClock)
            {
                if (participant.numUnanswered >= clockAnswersMissedToLose)
                {
                    leave (it, "lost: no answer to clock sync", settings.timeouts.inviteInterval);
                }
                else
                {
                    ++participant.numUnanswered;
                    ++participant.numClocksSent;
                    send (*data, participant.address, participant.dataPort, AppleMidi::makeClock (ssrc, 0, { now100us(), 0, 0 }));
                    participant.nextClock = now + (participant.numClocksSent < numFirstClocks ? settings.timeouts.firstClockInterval
                                                                                               : settings.timeouts.clockInterval);
                }
            }

            it = next;
        }

        for (auto& invitation : invitations)
            invite (invitation, now);
    }

    void invite (Invitation& invitation, Clock::time_point now)
    {
        if (now < invitation.nextAttempt)
            return;

        const auto key = invitation.address + ":" + juce::String (invitation.peer.port);
        const auto found = participants.find (key);

        if (invitation.controlAccepted && found != participants.end() && found->second.joined)
            return;

        if (! invitation.controlAccepted)
        {
            // Resolved at each attempt: the network may come up after the program.
            const auto address = resolve (invitation.peer.host);

            if (address.isEmpty())
            {
                if (! invitation.unresolvedSaid)
                    say ("network MIDI: " + invitation.peer.host.toStdString() + ": the name does not resolve; trying again");

                invitation.unresolvedSaid = true;
                invitation.nextAttempt = now + settings.timeouts.inviteInterval;
                return;
            }

            if (invitation.unresolvedSaid)
                say ("network MIDI: " + invitation.peer.host.toStdString() + " resolves to " + address.toStdString());

            invitation.unresolvedSaid = false;
            invitation.address = address;
        }

        if (invitation.attempts >= settings.timeouts.invitationsBeforePause)
        {
            restartInvitation (invitation, settings.timeouts.invitePause);
            return;
        }

        ++invitation.attempts;
        invitation.nextAttempt = now + settings.timeouts.inviteInterval;
        const auto in = AppleMidi::makeExchange (AppleMidi::Kind::invitation, invitation.token, ssrc, settings.name);

        // The control IN from the control port, the data IN from the data port above it.
        if (! invitation.controlAccepted)
            send (*control, invitation.address, invitation.peer.port, in);
        else
            send (*data, invitation.address, invitation.peer.port + 1, in);
    }

    Settings settings;
    Callbacks callbacks;
    std::mt19937 random;
    std::uint32_t ssrc = 0;

    std::unique_ptr<juce::DatagramSocket> control, data;
    std::thread controlThread, dataThread;
    std::unique_ptr<SessionAnnouncer> announcer;
    std::atomic<bool> quitting { false };
    std::atomic<int> numMalformed { 0 };

    mutable std::mutex lock;
    std::map<juce::String, Participant> participants;     // by address and control port
    std::vector<Invitation> invitations;
};

RtpMidiSession::RtpMidiSession (std::unique_ptr<Impl> implToUse) : impl (std::move (implToUse)) {}

RtpMidiSession::~RtpMidiSession() = default;

std::unique_ptr<RtpMidiSession> RtpMidiSession::open (Settings settings, std::string& reason)
{
    if (settings.name.isEmpty())
        settings.name = getDefaultName();

    auto impl = std::make_unique<Impl> (std::move (settings));

    if (! impl->bind (reason))
        return nullptr;

    return std::unique_ptr<RtpMidiSession> (new RtpMidiSession (std::move (impl)));
}

void RtpMidiSession::stop()
{
    impl->stop();
}

void RtpMidiSession::start (Callbacks callbacks)
{
    impl->callbacks = std::move (callbacks);
    impl->start();
}

std::vector<std::string> RtpMidiSession::getStartLines() const
{
    std::vector<std::string> lines;
    const auto start = "network MIDI session \"" + getName().toStdString() + "\"";
    auto addresses = juce::IPAddress::getAllAddresses (false);

    if (addresses.isEmpty())
        addresses.add (juce::IPAddress::local());

    for (const auto& address : addresses)
        lines.push_back (start + " on " + address.toString().toStdString() + ":" + std::to_string (getPort()));

    return lines;
}

int RtpMidiSession::getPort() const noexcept                { return impl->settings.port; }

juce::String RtpMidiSession::getName() const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    return impl->settings.name;
}

int RtpMidiSession::getNumMalformed() const noexcept        { return impl->numMalformed; }
