#pragma once

#include "LatestValues.h"
#include "NameLookup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** Where an output sends: a host (a name or an address) and a port. */
struct OutputAddress
{
    std::string host;
    int port = 0;

    /** HOST, HOST:PORT or [IPV6]:PORT, with defaultPort where there is no port (none
        where defaultPort is 0); nothing where it is none of these. */
    static std::optional<OutputAddress> parse (const std::string& text, int defaultPort);

    std::string toString() const;
};

/** One target of an output (a Companion, an OSC surface), on a thread of its own: it
    is handed values from any thread without waiting, keeps the newest of each variable
    while it waits (LatestValues), and sends them one at a time.

    It says once when it cannot reach its target (at the start too) and once when the
    target answers again, and then sends every variable again; while it cannot, it tries
    again each second. A name is looked up without holding up anyone (NameLookup), for
    at most lookupPatience; then again at the next try.
*/
class OutputTarget
{
public:
    using Say = std::function<void (const std::string&)>;

    struct Value
    {
        std::string name, value, meaning;
    };

    virtual ~OutputTarget();

    /** Hands values over, oldest first; callable from any thread, never waits. */
    void put (const std::vector<Value>& values);

    /** The target's name in what is said: "Companion 127.0.0.1:8000". */
    const std::string& getDescription() const noexcept     { return description; }

    static constexpr auto lookupPatience = std::chrono::seconds (2);
    static constexpr auto retryInterval = std::chrono::seconds (1);

protected:
    OutputTarget (std::string description, OutputAddress address, Say say);

    /** Starts the thread; the last step of a derived class's constructor. */
    void start();

    /** Stops the thread; the first step of a derived class's destructor. */
    void stop();

    enum class Outcome
    {
        sent,           // the target took it
        sentUnheard,    // it went out; the target says nothing either way (UDP)
        missing,        // the target has no such variable
        failed          // it could not be sent; reason says why
    };

    /** Starts sending one value to address; ends with finished(), on the thread. */
    virtual void startSending (const LatestValues::Taken& value, const boost::asio::ip::address& address) = 0;

    /** Starts finding out whether the target can be reached, with nothing to send; ends
        with finished(). */
    virtual void startProbe (const boost::asio::ip::address& address) = 0;

    /** Forgets the connection, for a new one at the next send. */
    virtual void closeConnection() = 0;

    /** What sending the value (or the probe) came to. */
    void finished (Outcome outcome, const std::string& reason = {});

    /** The target is known to answer (for UDP, after a while without a refusal). */
    void answered();

    /** The target cannot be reached, for reason; it is tried again in a while. */
    void unreachable (const std::string& reason);

    /** Says a line about this target, with its description in front. */
    void tell (const std::string& what);

    /** Whether the target was last found unreachable. */
    bool isUnreachable() const noexcept         { return saidUnreachable; }

    /** Whether a value (or a probe) is on its way. */
    bool isBusy() const noexcept                { return busy; }

    /** Every variable waits again. */
    void sendAllAgain();

    boost::asio::io_context ioContext { 1 };
    const OutputAddress address;

private:
    void wake();
    void pump();
    void lookUp();
    void retryLater();

    const std::string description;
    const Say say;

    std::mutex lock;
    LatestValues latest;            // guarded by lock

    // The thread's own.
    std::optional<boost::asio::ip::address> resolved;
    std::unique_ptr<NameLookup> lookup;
    std::chrono::steady_clock::time_point lookupDue;
    std::optional<LatestValues::Taken> sending;
    bool busy = false, waitingToRetry = false, probeDue = true, saidUnreachable = false, missingRetryArmed = false;
    std::vector<std::string> saidMissing;
    boost::asio::steady_timer retryTimer { ioContext }, lookupTimer { ioContext }, missingTimer { ioContext };

    std::atomic<bool> wakePending { false };
    std::thread thread;
};
