#include "WebNet.h"

#include "CrewView.h"
#include "Listener.h"
#include "MscJson.h"
#include "ShowLogWorkers.h"

#include <deque>
#include <mutex>
#include <thread>

namespace
{
    // Messages arriving faster than the server's thread takes them wait up to here, in
    // number and in bytes (a message may be 64 KB); beyond, the newest are dropped rather
    // than memory grown without end.
    constexpr std::size_t maxWaiting = 65536;
    constexpr std::size_t maxWaitingBytes = 16 * 1024 * 1024;
    constexpr std::size_t maxTakenAtOnce = 64;

    std::size_t getNumBytes (const ShownMessage& message)
    {
        const auto& msc = message.msc;
        return sizeof (ShownMessage) + message.bytes.size() + msc.cueNumber.getNumBytesAsUTF8() + msc.cueList.getNumBytesAsUTF8()
             + msc.cuePath.getNumBytesAsUTF8() + message.source.getNumBytesAsUTF8();
    }

    std::size_t getNumBytes (const ShowState::Change& change)
    {
        auto numBytes = sizeof (ShowState::Change) + change.keyJson.size();

        for (const auto& state : change.changed)
            numBytes += sizeof (state) + state.timeJson.size() + state.keyJson.size() + state.nameJson.size()
                      + state.cueNumber.getNumBytesAsUTF8() + state.cuePath.getNumBytesAsUTF8()
                      + state.previousCueNumber.getNumBytesAsUTF8() + state.source.getNumBytesAsUTF8();

        for (const auto& key : change.forgottenKeysJson)
            numBytes += sizeof (key) + key.size();

        return numBytes;
    }
}

struct CrewView::Impl
{
    Impl (WebTimeouts timeouts, Setup& setup)
        : nextId (setup.firstId.value_or (EventHistory::chooseFirstId (setup.kept.empty() ? std::nullopt
                                                                                           : std::optional (setup.kept.back().id)))),
          logWorkers (setup.logReader != nullptr ? std::make_unique<ShowLogWorkers> (setup.logReader) : nullptr),
          feed (std::make_shared<Feed> (nextId, timeouts, logWorkers.get(),
                                        setup.show != nullptr ? setup.show : std::make_shared<ShowState>(),
                                        setup.viewerAllowance != 0 ? setup.viewerAllowance : WebLimits::maxBacklogBytes))
    {
        feed->performanceGapMs = setup.report.getPerformanceGapMs();
        keep (*feed, setup.kept);

        if (setup.logReader != nullptr)
            feed->reports = std::make_shared<ReportPages> (setup.logReader->getFolder(), setup.report);

        if (setup.restoreKept && logWorkers != nullptr)
        {
            feed->awaitKept();
            net::post (ioContext, [this] { readKept(); });
        }
    }

    static void keep (Feed& feed, const std::vector<ShownMessage>& kept)
    {
        const auto changes = feed.show->restore (kept);

        for (std::size_t i = 0; i < kept.size(); ++i)
            feed.keep (kept[i], changes[i]);
    }

    ~Impl()
    {
        // The sessions end with the context, which destroys what was left to do; the
        // log's workers stop before, so that none hands it anything more.
        ioContext.stop();

        if (thread.joinable())
            thread.join();

        // Before the context goes: a report being made would hand its answer to it.
        if (feed->reports != nullptr)
            feed->reports->stop();

        if (logWorkers != nullptr)
            logWorkers->stop();
    }

    // The log's kept messages, read by a worker while the crew view serves: a folder that
    // does not answer is asked again, for as long as it takes.
    void readKept()
    {
        const auto posted = logWorkers->post ([this, deadline = ShowLogReader::Clock::now() + feed->timeouts.folder] (ShowLogReader& reader)
        {
            std::string reason;
            auto kept = reader.readNewest (EventHistory::defaultCapacity, deadline, reason);
            net::post (ioContext, [this, kept = std::move (kept)]
            {
                if (kept.has_value())
                    feed->restore (*kept);
                else
                    readKeptLater();
            });
        });

        if (! posted)
            readKeptLater();
    }

    void readKeptLater()
    {
        retryTimer.expires_after (feed->timeouts.folder);
        retryTimer.async_wait ([this] (beast::error_code ec)
        {
            if (! ec)
                readKept();
        });
    }

    // Opened here, where an error can still be told to the caller.
    bool listen (const tcp::endpoint& endpoint, std::string& reason)
    {
        tcp::acceptor acceptor (ioContext);
        beast::error_code ec;
        acceptor.open (endpoint.protocol(), ec);

       #if ! defined (_WIN32)
        // A restart may bind while the last run's connections linger. On Windows the same
        // option would let two programs share the port, so it is left off there.
        if (! ec)
            acceptor.set_option (net::socket_base::reuse_address (true), ec);
       #endif

        if (! ec)
            acceptor.bind (endpoint, ec);

        if (! ec)
            acceptor.listen (net::socket_base::max_listen_connections, ec);

        if (ec)
        {
            reason = ec.message();
            return false;
        }

        local = acceptor.local_endpoint();
        std::make_shared<Listener> (std::move (acceptor), feed)->start();
        keepAlive();
        sendTimecode();
        thread = std::thread ([this] { ioContext.run(); });
        return true;
    }

    void keepAlive()
    {
        static const auto comment = std::make_shared<const std::string> (": keep-alive\n\n");

        keepAliveTimer.expires_after (feed->timeouts.keepAlive);
        keepAliveTimer.async_wait ([this] (beast::error_code ec)
        {
            if (ec)
                return;

            feed->broadcast (comment);
            keepAlive();
        });
    }

    // Timecode goes to the viewers at most this often, and the page runs it on between.
    // While it runs it is sent now and then, so that a page's clock never drifts far;
    // else only when it changed.
    static constexpr auto timecodeInterval = std::chrono::milliseconds (100);
    static constexpr int timecodeResendTicks = 10;

    void sendTimecode()
    {
        timecodeTimer.expires_after (timecodeInterval);
        timecodeTimer.async_wait ([this] (beast::error_code ec)
        {
            if (ec)
                return;

            if (feed->getNumViewers() > 0)
            {
                const auto shown = feed->show->getTimecode()->getShown (TimecodeBoard::getNowMs());
                const auto running = shown.has_value() && shown->reading.state == TimecodeAssembler::State::running;
                const auto signature = ! shown.has_value() ? std::string ("null")
                                     : shown->source.toStdString() + TimecodeAssembler::getStateName (shown->reading.state)
                                       + (running ? Timecode::getRateName (shown->reading.time.rate).toStdString() : shown->reading.time.toString().toStdString())
                                       + std::to_string (shown->reading.numJumps) + (shown->reading.reverse ? "r" : "f");

                if (signature != lastTimecode || (running && ++ticksSinceTimecode >= timecodeResendTicks))
                {
                    feed->broadcast (feed->makeTimecodeFrame());
                    lastTimecode = signature;
                    ticksSinceTimecode = 0;
                }
            }

            sendTimecode();
        });
    }

    void publish (std::vector<Message>& messages, std::vector<ShowState::Change> changes, bool numberHere)
    {
        const std::lock_guard<std::mutex> guard (waitingLock);

        if (numberHere)
            for (auto& message : messages)
                message.id = nextId++;

        // Taken in under the lock, so that the board changes in the order of the numbers.
        // The crew view's own state has no listeners; a publisher's brings its changes.
        if (changes.size() != messages.size())
            changes = feed->show->apply (messages);

        for (std::size_t i = 0; i < messages.size(); ++i)
        {
            nextId = messages[i].id + 1;

            const auto numBytes = getNumBytes (messages[i]) + getNumBytes (changes[i]);

            if (waiting.size() < maxWaiting && numBytesWaiting + numBytes <= maxWaitingBytes)
            {
                numBytesWaiting += numBytes;
                waiting.push_back ({ std::move (messages[i]), std::move (changes[i]) });
            }
        }

        // One hand-over to the server's thread takes whatever has arrived by then.
        if (! handOverPending)
        {
            handOverPending = true;
            net::post (ioContext, [this] { takeWaiting(); });
        }
    }

    void takeWaiting()
    {
        // A few at a time, so that the viewers' writes go on between them: a burst
        // taken at once would pile up in every viewer's queue before any could be sent.
        std::vector<Waiting> taken;

        {
            const std::lock_guard<std::mutex> guard (waitingLock);
            const auto numTaken = std::min (waiting.size(), maxTakenAtOnce);
            taken.assign (std::make_move_iterator (waiting.begin()), std::make_move_iterator (waiting.begin() + (std::ptrdiff_t) numTaken));

            for (const auto& each : taken)
                numBytesWaiting -= getNumBytes (each.message) + getNumBytes (each.change);

            waiting.erase (waiting.begin(), waiting.begin() + (std::ptrdiff_t) numTaken);

            if (waiting.empty())
                handOverPending = false;
            else
                net::post (ioContext, [this] { takeWaiting(); });
        }

        for (const auto& each : taken)
            feed->add (each.message, each.change);

        feed->flush();
    }

    EventHistory::Id nextId;    // guarded by waitingLock
    net::io_context ioContext { 1 };
    std::unique_ptr<ShowLogWorkers> logWorkers;
    std::shared_ptr<Feed> feed;
    net::steady_timer keepAliveTimer { ioContext };
    net::steady_timer retryTimer { ioContext };
    net::steady_timer timecodeTimer { ioContext };

    // The server's thread's own: what the viewers were last sent of the timecode.
    std::string lastTimecode = "null";
    int ticksSinceTimecode = 0;
    tcp::endpoint local;

    struct Waiting
    {
        Message message;
        ShowState::Change change;
    };

    std::mutex waitingLock;
    std::deque<Waiting> waiting;
    std::size_t numBytesWaiting = 0;
    bool handOverPending = false;

    std::thread thread;
};

CrewView::CrewView (std::unique_ptr<Impl> implToUse) : impl (std::move (implToUse)) {}

CrewView::~CrewView() = default;

std::unique_ptr<CrewView> CrewView::open (int port, const std::string& bindAddress, std::string& reason,
                                          WebTimeouts timeouts, Setup setup)
{
    beast::error_code ec;
    const auto address = bindAddress.empty() ? net::ip::address_v4::any() : net::ip::make_address_v4 (bindAddress, ec);

    if (ec)
    {
        reason = ec.message();
        return nullptr;
    }

    auto impl = std::make_unique<Impl> (timeouts, setup);

    if (! impl->listen ({ address, (unsigned short) port }, reason))
        return nullptr;

    return std::unique_ptr<CrewView> (new CrewView (std::move (impl)));
}

void CrewView::publish (const MscInfo& msc, juce::Time arrival, const juce::String& source)
{
    std::vector<Message> messages { { msc, arrival, source, {}, 0 } };
    impl->publish (messages, {}, true);
}

void CrewView::publish (std::vector<Message> messages)
{
    impl->publish (messages, {}, false);
}

void CrewView::publish (std::vector<Message> messages, std::vector<ShowState::Change> changes)
{
    impl->publish (messages, std::move (changes), false);
}

const std::shared_ptr<ShowState>& CrewView::getShow() const noexcept
{
    return impl->feed->show;
}

void CrewView::note (juce::Time time, const juce::String& source, const std::string& text)
{
    auto frame = std::make_shared<const std::string> ("event: note\ndata: {\"time\":" + toJsonString (formatIsoTime (time))
                                                      + ",\"source\":" + toJsonString (source)
                                                      + ",\"text\":" + toJsonString (juce::String::fromUTF8 (text.c_str())) + "}\n\n");
    net::post (impl->ioContext, [feed = impl->feed, frame]
    {
        feed->broadcast (frame);
    });
}

void CrewView::notify (const std::string& text)
{
    net::post (impl->ioContext, [feed = impl->feed, text]
    {
        feed->setNotice (text);
    });
}

void CrewView::alert (const std::string& json)
{
    net::post (impl->ioContext, [feed = impl->feed, json]
    {
        feed->addAlert (json);
    });
}

void CrewView::clearAlerts()
{
    net::post (impl->ioContext, [feed = impl->feed] { feed->clearAlerts(); });
}

void CrewView::setReference (const std::string& text)
{
    net::post (impl->ioContext, [feed = impl->feed, text] { feed->setReference (text); });
}

int CrewView::getPort() const noexcept
{
    return impl->local.port();
}

std::vector<std::string> CrewView::getUrls() const
{
    std::vector<std::string> urls;
    const auto suffix = ":" + std::to_string (getPort()) + "/";
    const auto address = impl->local.address();

    if (! address.is_unspecified())
        return { "http://" + address.to_string() + suffix };

    for (const auto& each : juce::IPAddress::getAllAddresses (false))
        urls.push_back ("http://" + each.toString().toStdString() + suffix);

    if (urls.empty())
        urls.push_back ("http://127.0.0.1" + suffix);

    return urls;
}

std::string CrewView::describe (int port, const std::string& bindAddress)
{
    return "web port " + std::to_string (port) + (bindAddress.empty() ? std::string() : " on " + bindAddress);
}
