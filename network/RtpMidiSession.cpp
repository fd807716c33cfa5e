/*
 * Runs one RtpMidiSessionCore on a network thread with a pair of UDP sockets, and connects it to
 * the rest of the program. open() binds the ports, start() makes the core, the thread and, where
 * asked for, the announcement, and stop() ends them. Each round of the thread waits for a datagram
 * or the core's next deadline, feeds the core what came in, and then perform() carries out the
 * sends, news and lookups left in the Output. The core needs no lock, since one thread uses it;
 * lookups and the announcer reach it through an Inbox that this thread empties.
 */
#include "RtpMidiSession.h"

#include "SessionAnnouncer.h"
#include "SocketErrors.h"

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#if JUCE_WINDOWS
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <netdb.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <netinet/in.h>
 #include <arpa/inet.h>
#endif

namespace
{
    using Core = RtpMidiSessionCore;

    // 1 << 20 is 1048576 bytes for each socket, asked for so that a burst can wait in the system
    // while the network thread is busy, for instance in a callback.
    constexpr int receiveBufferSize = 1 << 20;
    // A UDP datagram over IPv4 carries at most 65507 bytes, so one read takes in a whole datagram
    // and none is cut short.
    constexpr int maxDatagramSize = 65536;

    // The longest the network thread sleeps: how soon it sees a lookup's answer or stop().
    constexpr int maxWaitMs = 50;

    // Datagrams read from one socket before the other gets its turn.
    constexpr int maxReadsInARow = 64;


    std::unique_ptr<juce::DatagramSocket> bindSocket (int port, std::string& reason)
    {
        auto socket = std::make_unique<juce::DatagramSocket> (false);

        if (socket->getRawSocketHandle() < 0)
        {
            reason = SocketErrors::getLastSocketError();
            return nullptr;
        }

        // Another program on the same port would take some of the traffic.
        socket->setEnablePortReuse (false);
        SocketErrors::setReceiveBufferSize (socket->getRawSocketHandle(), receiveBufferSize);

        if (! socket->bindToPort (port))
        {
            // Read at once: closing the socket, which happens on return, could replace the
            // system's last error.
            reason = SocketErrors::getLastSocketError();
            return nullptr;
        }

        return socket;
    }

    // The IPv4 address of a name; empty where there is none. This may take as long as the
    // system's resolver does: seconds where a DNS server does not answer.
    juce::String resolve (const juce::String& host)
    {
        // Asking for AF_INET alone is what makes the cast to sockaddr_in below valid; with other
        // families in the list, the first entry could be an IPv6 address.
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

    // Which of the two sockets can be read (bit 0 the first, bit 1 the second), waiting at
    // most timeoutMs for either.
    int waitForEither (const juce::DatagramSocket& first, const juce::DatagramSocket& second, int timeoutMs)
    {
       #if JUCE_WINDOWS
        const auto a = (SOCKET) first.getRawSocketHandle(), b = (SOCKET) second.getRawSocketHandle();
        fd_set readable;
        FD_ZERO (&readable);
        FD_SET (a, &readable);
        FD_SET (b, &readable);
        // select takes seconds and microseconds apart: 50 ms becomes 0 s and 50000 µs. Its first
        // argument is ignored on Windows.
        timeval timeout { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };

        if (select (0, &readable, nullptr, nullptr, &timeout) <= 0)
            return 0;

        return (FD_ISSET (a, &readable) ? 1 : 0) | (FD_ISSET (b, &readable) ? 2 : 0);
       #else
        pollfd entries[] = { { first.getRawSocketHandle(), POLLIN, 0 }, { second.getRawSocketHandle(), POLLIN, 0 } };

        if (poll (entries, 2, timeoutMs) <= 0)
            return 0;

        return (entries[0].revents != 0 ? 1 : 0) | (entries[1].revents != 0 ? 2 : 0);
       #endif
    }

    // The session's clock: JUCE's high-resolution counter, which MIDI inputs stamp with too.
    Core::Time now()
    {
        // Core::Time counts microseconds, and the counter gives milliseconds: 1234.5 becomes
        // 1234500. perform() turns it into seconds for the MIDI timestamps.
        return Core::Time ((std::int64_t) (juce::Time::getMillisecondCounterHiRes() * 1000.0));
    }
}

juce::String RtpMidiSession::getDefaultName()
{
    const auto host = juce::SystemStats::getComputerName().upToFirstOccurrenceOf (".", false, false);
    return host.isEmpty() ? juce::String ("Cindravox") : "Cindravox " + host;
}

// Owns the sockets, the thread and the core. bind() must succeed before start(), because run()
// uses both sockets unchecked.
struct RtpMidiSession::Impl
{
    // What other threads (lookups, the announcer) hand to the network thread. Its lock is
    // only ever held to move things in or out.
    struct Inbox
    {
        std::mutex lock;
        std::vector<std::pair<std::size_t, juce::String>> resolved;
        std::vector<std::string> lines;
        std::optional<juce::String> newName;
    };

    explicit Impl (Settings settingsToUse)
        : settings (std::move (settingsToUse)),
          name (settings.name)
    {
    }

    ~Impl()
    {
        stop();
    }

    // Fills control and data, or leaves the reason. With a given port, say 5004, the data socket
    // takes 5005 and either failure ends the attempt; with 0, pairs are tried until both halves
    // are free.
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
            // The new socket is bound before the assignment closes the one from the last attempt,
            // so the system cannot hand out the same port again.
            control = bindSocket (0, reason);

            if (control == nullptr)
                return false;

            const auto port = control->getBoundPort();

            if (port < 65535 && (data = bindSocket (port + 1, reason)) != nullptr)
            {
                // Written back so that getPort(), the start lines and the announcement give the
                // real port instead of 0.
                settings.port = port;
                return true;
            }
        }

        reason = "RTP-MIDI: no free pair of ports";
        return false;
    }

    void start()
    {
        std::random_device entropy;
        // The core must exist before the thread starts, since run() uses it from its first round
        // on.
        core = std::make_unique<Core> (Core::Settings { settings.name, settings.connect, settings.allow, settings.timeouts, entropy() });
        thread = std::thread ([this] { run(); });

        if (settings.announce)
            announcer = SessionAnnouncer::start (settings.name, settings.port,
                                                 { [inbox = inbox] (const std::string& line)
                                                   {
                                                       const std::lock_guard<std::mutex> guard (inbox->lock);
                                                       inbox->lines.push_back (line);
                                                   },
                                                   [this] (const juce::String& newName)
                                                   {
                                                       {
                                                           const std::lock_guard<std::mutex> guard (nameLock);
                                                           name = newName;
                                                       }

                                                       const std::lock_guard<std::mutex> guard (inbox->lock);
                                                       inbox->newName = newName;
                                                   } });
    }

    // Can be called again, as the destructor does after an explicit stop(): the announcer is then
    // null and the thread no longer joinable. It must not be called from a callback, since the
    // network thread would have to join itself.
    void stop()
    {
        // Withdrawn first, so that nothing of it comes after the thread is gone.
        announcer.reset();
        quitting = true;

        if (thread.joinable())
            thread.join();
    }

    void run()
    {
        std::vector<juce::uint8> buffer ((std::size_t) maxDatagramSize);
        Core::Output out;

        while (! quitting)
        {
            // The cast drops the fraction of a millisecond, so 1 is added to wake just after the
            // deadline and not just before: 2.4 ms to go waits 3. A deadline long past is limited
            // to 0, and a distant one to maxWaitMs.
            const auto untilTick = std::chrono::duration_cast<std::chrono::milliseconds> (core->getNextTick() - now()).count() + 1;
            const auto ready = waitForEither (*control, *data, (int) juce::jlimit<std::int64_t> (0, maxWaitMs, untilTick));

            // Control goes before data, so that an invitation or answer waiting there is known
            // before the data packets that depend on it. Both go before tick(), which could
            // otherwise drop a participant as silent while its packets wait unread.
            if ((ready & 1) != 0)
                readAll (*control, Core::Port::control, buffer, maxReadsInARow, out);

            if ((ready & 2) != 0)
                readAll (*data, Core::Port::data, buffer, maxReadsInARow, out);

            takeInbox (out);

            if (now() >= core->getNextTick())
                core->tick (now(), out);

            perform (out);
        }

        // What the system had received before the request to quit is handed on first; but
        // senders that go on sending would keep the sockets full for ever, so the drain
        // has an end of its own.
        const auto drainEnd = std::chrono::steady_clock::now() + maxDrainAtQuit;

        while (std::chrono::steady_clock::now() < drainEnd && waitForEither (*control, *data, 0) != 0)
        {
            readAll (*control, Core::Port::control, buffer, maxReadsInARow, out);
            readAll (*data, Core::Port::data, buffer, maxReadsInARow, out);
            perform (out);
        }

        // Last lines from the announcer, withdrawn before quitting was set, are still told here;
        // close() then queues the goodbyes that the final perform() sends.
        takeInbox (out);
        core->close (out);
        perform (out);
    }

    int readAll (juce::DatagramSocket& socket, Core::Port port, std::vector<juce::uint8>& buffer, int limit, Core::Output& out)
    {
        int numRead = 0;

        for (; numRead < limit; ++numRead)
        {
            juce::String sender;
            int senderPort = 0;
            const auto size = socket.read (buffer.data(), maxDatagramSize, false, sender, senderPort);

            if (size <= 0)
                break;

            core->receive (port, sender, senderPort, buffer.data(), (std::size_t) size, now(), out);
        }

        return numRead;
    }

    void takeInbox (Core::Output& out)
    {
        std::vector<std::pair<std::size_t, juce::String>> resolved;
        std::vector<std::string> lines;
        std::optional<juce::String> newName;

        {
            const std::lock_guard<std::mutex> guard (inbox->lock);
            // Swapping leaves the inbox empty and keeps the lock short; the core is called after
            // it is released, so a lookup or the announcer does not wait for it.
            resolved.swap (inbox->resolved);
            lines.swap (inbox->lines);
            newName.swap (inbox->newName);
        }

        // Done before the lookups' answers, as resolved() can send an invitation at once, and that
        // carries the session's name.
        if (newName.has_value())
            core->rename (*newName);

        for (auto& line : lines)
            out.news.push_back ({ Core::News::Kind::line, {}, {}, {}, std::move (line), 0 });

        for (const auto& [invitation, address] : resolved)
            core->resolved (invitation, address, now(), out);
    }

    // Sends first (a clock answer is worth most the sooner it goes), then the news.
    void perform (Core::Output& out)
    {
        for (const auto& datagram : out.sends)
            (datagram.from == Core::Port::control ? *control : *data)
                .write (datagram.address, datagram.port, datagram.bytes.data(), (int) datagram.bytes.size());

        for (const auto& news : out.news)
        {
            switch (news.kind)
            {
                case Core::News::Kind::message:
                    if (callbacks.message != nullptr)
                        callbacks.message (news.source, juce::MidiMessage (news.message.data(), (int) news.message.size(),
                                                                           (double) news.time.count() * 1.0e-6));
                    break;

                case Core::News::Kind::line:
                    if (callbacks.event != nullptr)
                        callbacks.event (news.line);
                    break;

                case Core::News::Kind::lost:
                    if (callbacks.lost != nullptr)
                        callbacks.lost (news.source, news.numLost);
                    break;

                case Core::News::Kind::dropped:
                    if (callbacks.dropped != nullptr)
                        callbacks.dropped (news.source, news.numLost);
                    break;
            }
        }

        // Each lookup on a thread of its own, which may outlive the session: it holds only
        // the inbox, and an answer that comes after the end goes nowhere.
        for (const auto& lookup : out.lookups)
            std::thread ([box = inbox, index = lookup.invitation, host = lookup.host]
                         {
                             auto address = resolve (host);
                             const std::lock_guard<std::mutex> guard (box->lock);
                             box->resolved.emplace_back (index, std::move (address));
                         }).detach();

        numMalformed = core->getNumMalformed();
        // out is used again in the next round; anything left in it would be sent or told twice.
        out.sends.clear();
        out.news.clear();
        out.lookups.clear();
    }

    Settings settings;
    Callbacks callbacks;
    std::unique_ptr<Core> core;     // the network thread's alone

    std::unique_ptr<juce::DatagramSocket> control, data;
    std::thread thread;
    std::unique_ptr<SessionAnnouncer> announcer;
    std::atomic<bool> quitting { false };
    std::atomic<int> numMalformed { 0 };
    // Shared with the detached lookup threads, which may still write to it after the Impl is gone.
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();

    // Guards name, which the announcer may change while another thread calls getName(); the core
    // has a copy of its own.
    mutable std::mutex nameLock;
    juce::String name;
};

RtpMidiSession::RtpMidiSession (std::unique_ptr<Impl> implToUse) : impl (std::move (implToUse)) {}

RtpMidiSession::~RtpMidiSession() = default;

// An empty name takes the default. If the ports cannot be had, impl goes out of scope and closes
// whichever socket it had bound.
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
    // Stored before the thread exists, since it may call them at once.
    impl->callbacks = std::move (callbacks);
    impl->start();
}

std::vector<std::string> RtpMidiSession::getStartLines() const
{
    std::vector<std::string> lines;
    const auto start = "network MIDI session \"" + getName().toStdString() + "\"";
    auto addresses = juce::IPAddress::getAllAddresses (false);

    // A machine without a network address still gets one line, with the loopback address.
    if (addresses.isEmpty())
        addresses.add (juce::IPAddress::local());

    for (const auto& address : addresses)
        lines.push_back (start + " on " + address.toString().toStdString() + ":" + std::to_string (getPort()));

    return lines;
}

int RtpMidiSession::getPort() const noexcept                { return impl->settings.port; }

juce::String RtpMidiSession::getName() const
{
    const std::lock_guard<std::mutex> guard (impl->nameLock);
    return impl->name;
}

int RtpMidiSession::getNumMalformed() const noexcept        { return impl->numMalformed; }
