/*
 * Runs one target's sending loop on an io_context with a single thread. put() stores values under
 * the lock and wakes the thread; pump() then resolves the host, takes one value and hands it to
 * the derived class, whose call to finished() leads to the next pump(). A failure goes to
 * unreachable(), which closes the connection and arms the retry timer, and pump() does nothing
 * until that fires. latest is shared with the callers of put(), so it needs the lock; the sending
 * state belongs to the thread and needs none.
 */
#include "OutputTarget.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <charconv>

namespace net = boost::asio;

namespace
{
    // How often variables that the target had none of are sent again: soon after one
    // is made there, it shows its value.
    constexpr auto missingRetryInterval = std::chrono::seconds (5);
    // With a lookupPatience of 2 s, a lookup that hangs is polled about 100 times before it is
    // given up.
    constexpr auto lookupPoll = std::chrono::milliseconds (20);
}

std::optional<OutputAddress> OutputAddress::parse (const std::string& text, int defaultPort)
{
    std::string host = text, port;

    if (! text.empty() && text.front() == '[')
    {
        const auto close = text.find (']');

        // In [::1]:9000 the bracket closes at index 4: the host is the three characters from 1,
        // and the port starts at index 6. [::1] alone takes the default port, while [::1]: and
        // [::1]x are refused.
        if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':'))
            return {};

        host = text.substr (1, close - 1);
        port = close + 1 < text.size() ? text.substr (close + 2) : std::string();

        if (close + 1 < text.size() && port.empty())
            return {};
    }
    else if (const auto colon = text.rfind (':'); colon != std::string::npos)
    {
        // One colon: HOST:PORT; more: an IPv6 address without a port.
        if (text.find (':') == colon)
        {
            host = text.substr (0, colon);
            port = text.substr (colon + 1);

            if (port.empty())
                return {};
        }
    }

    if (host.empty() || host.find_first_of (" \t/") != std::string::npos)
        return {};

    auto number = defaultPort;

    if (! port.empty())
    {
        const auto [end, error] = std::from_chars (port.data(), port.data() + port.size(), number);

        // from_chars stops at the first character that is no digit, so the end is compared too:
        // 80x would otherwise count as port 80.
        if (error != std::errc() || end != port.data() + port.size())
            return {};
    }

    // A defaultPort of 0 fails here, which is how a text without a port is refused where one is
    // required.
    if (number < 1 || number > 65535)
        return {};

    return OutputAddress { host, number };
}

std::string OutputAddress::toString() const
{
    // An IPv6 host gets its brackets back, so that parse() reads the result as the same host and
    // port.
    return (host.find (':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string (port);
}

OutputTarget::OutputTarget (std::string descriptionToUse, OutputAddress addressToUse, Say sayToUse)
    : address (std::move (addressToUse)), description (std::move (descriptionToUse)), say (std::move (sayToUse))
{
    boost::system::error_code ec;
    const auto numeric = net::ip::make_address (address.host, ec);

    // A numeric host is resolved from the start and never goes through lookUp().
    if (! ec)
        resolved = numeric;
}

OutputTarget::~OutputTarget()
{
    // The derived class must have stopped the thread already, since handlers call its virtual
    // functions; a second stop() finds nothing to join.
    stop();
}

void OutputTarget::start()
{
    // Tried at once, so that a target that cannot be reached is said at the start.
    net::post (ioContext, [this] { pump(); });
    thread = std::thread ([this]
    {
        // Without the guard, run() would return as soon as no handler or timer was pending, and
        // later values would find no thread.
        auto work = net::make_work_guard (ioContext);
        ioContext.run();
    });
}

void OutputTarget::stop()
{
    // run() returns without waiting for queued handlers, so values not yet sent are dropped. The
    // join means that this must not be called on the target's own thread.
    ioContext.stop();

    if (thread.joinable())
        thread.join();
}

void OutputTarget::put (const std::vector<Value>& values)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& value : values)
            latest.put (value.name, value.value, value.meaning);
    }

    wake();
}

void OutputTarget::wake()
{
    // One hand-over to the thread takes whatever has come by then.
    if (! wakePending.exchange (true))
        net::post (ioContext, [this]
        {
            // Cleared before pump(), so that a put() during it posts again; cleared afterwards,
            // that value could be left without a wake-up.
            wakePending = false;
            pump();
        });
}

void OutputTarget::pump()
{
    // Nothing is lost by returning: finished() pumps again after a send, and the retry timer after
    // a wait.
    if (busy || waitingToRetry)
        return;

    if (! resolved.has_value())
        return lookUp();

    {
        const std::lock_guard<std::mutex> guard (lock);
        sending = latest.takeNext();
    }

    if (sending.has_value())
    {
        busy = true;
        return startSending (*sending, *resolved);
    }

    // Nothing to send: at the start, and at each try while it cannot be reached, it is
    // asked whether it is there.
    if (probeDue)
    {
        probeDue = false;
        busy = true;
        startProbe (*resolved);
    }
}

void OutputTarget::lookUp()
{
    if (lookup == nullptr)
    {
        lookup = std::make_unique<NameLookup> (address.host);
        lookupDue = std::chrono::steady_clock::now() + lookupPatience;
    }

    if (auto answer = lookup->getAnswer())
    {
        lookup.reset();
        boost::system::error_code ec;
        const auto found = net::ip::make_address (*answer, ec);

        if (answer->empty() || ec)
            return unreachable ("the name " + address.host + " does not resolve");

        resolved = found;
        return pump();
    }

    // A lookup that hangs is left to itself, and asked for again at the next try.
    if (std::chrono::steady_clock::now() >= lookupDue)
    {
        lookup.reset();
        return unreachable ("the name " + address.host + " did not resolve within "
                            + std::to_string (std::chrono::seconds (lookupPatience).count()) + " s");
    }

    // A put() can bring pump() here while a poll is pending; setting the timer anew cancels that
    // wait, so polls do not pile up.
    lookupTimer.expires_after (lookupPoll);
    lookupTimer.async_wait ([this] (boost::system::error_code ec)
    {
        if (! ec)
            lookUp();
    });
}

void OutputTarget::finished (Outcome outcome, const std::string& reason)
{
    busy = false;
    auto taken = std::move (sending);
    // A moved-from optional still counts as holding a value, so it is emptied explicitly. After a
    // probe, taken is empty.
    sending.reset();

    if (outcome == Outcome::failed)
    {
        if (taken.has_value())
        {
            const std::lock_guard<std::mutex> guard (lock);
            latest.putBack (*taken);
        }

        return unreachable (reason);
    }

    // sentUnheard proves nothing about the target, so it does not end the unreachable state;
    // OscTarget calls answered() itself after its quiet period.
    if (outcome != Outcome::sentUnheard)
        answered();

    if (outcome == Outcome::missing && taken.has_value())
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            latest.setMissing (taken->name);
        }

        if (std::find (saidMissing.begin(), saidMissing.end(), taken->name) == saidMissing.end())
        {
            saidMissing.push_back (taken->name);
            tell ("create the custom variable " + taken->name + " in Companion (" + taken->meaning
                  + "); until it is there, its value is sent again every 5 s");
        }

        // Sent again in a while: once it is made, it shows its value.
        if (! missingRetryArmed)
        {
            // One timer serves all missing names: a name found missing 3 s after it was armed is
            // retried 2 s later, together with the first.
            missingRetryArmed = true;
            missingTimer.expires_after (missingRetryInterval);
            missingTimer.async_wait ([this] (boost::system::error_code ec)
            {
                if (ec)
                    return;

                missingRetryArmed = false;

                {
                    const std::lock_guard<std::mutex> guard (lock);
                    latest.retryMissing();
                }

                pump();
            });
        }
    }

    pump();
}

void OutputTarget::answered()
{
    if (! saidUnreachable)
        return;

    saidUnreachable = false;
    // Said before the lock is taken, so that the callback cannot hold up a put().
    tell ("answers again; every variable is sent again");

    const std::lock_guard<std::mutex> guard (lock);
    latest.sendAllAgain();
}

void OutputTarget::sendAllAgain()
{
    const std::lock_guard<std::mutex> guard (lock);
    latest.sendAllAgain();
}

void OutputTarget::unreachable (const std::string& reason)
{
    closeConnection();

    if (! saidUnreachable)
    {
        saidUnreachable = true;
        tell ("cannot reach it (" + reason + "); the newest values wait, and are sent when it answers");
    }

    // A name is looked up again at the next try: it may point elsewhere now.
    boost::system::error_code ec;
    net::ip::make_address (address.host, ec);

    // make_address fails for a name, so an error here marks a host that needs a lookup; a numeric
    // address stays resolved.
    if (ec)
        resolved.reset();

    retryLater();
}

void OutputTarget::retryLater()
{
    // Until the timer fires, put() just stores values, so a busy show does not cause more tries
    // than one per retryInterval.
    waitingToRetry = true;
    retryTimer.expires_after (retryInterval);
    retryTimer.async_wait ([this] (boost::system::error_code ec)
    {
        if (ec)
            return;

        waitingToRetry = false;
        // The probe is used if no value waits; otherwise sending that value is itself the test.
        probeDue = true;
        pump();
    });
}

void OutputTarget::tell (const std::string& what)
{
    if (say != nullptr)
        say (description + ": " + what);
}
