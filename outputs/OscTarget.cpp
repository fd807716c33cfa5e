#include "OscTarget.h"
#include "OscMessage.h"

#include <boost/asio/post.hpp>

namespace net = boost::asio;
using udp = net::ip::udp;

OscTarget::OscTarget (std::string descriptionToUse, OutputAddress addressToUse, Say sayToUse)
    : OutputTarget (std::move (descriptionToUse), addressToUse, std::move (sayToUse))
{
    start();
}

OscTarget::~OscTarget()
{
    stop();
}

void OscTarget::closeConnection()
{
    // A quiet spell counts on one socket only: a refusal that the send was told of,
    // rather than the wait for one, ends it too.
    quietTimer.cancel();
    quietTimerRunning = false;

    if (socket.has_value())
    {
        boost::system::error_code ignoredError;
        socket->close (ignoredError);
        socket.reset();
    }
}

bool OscTarget::open (const net::ip::address& to)
{
    if (socket.has_value() && connectedTo == to)
        return true;

    closeConnection();
    boost::system::error_code ec;
    socket.emplace (ioContext);
    socket->open (to.is_v4() ? udp::v4() : udp::v6(), ec);

    // Connected, so that the system tells a refusal; never waiting, so that a full
    // network is said rather than waited for.
    if (! ec)
        socket->connect (udp::endpoint (to, (unsigned short) address.port), ec);

    if (! ec)
        socket->non_blocking (true, ec);

    if (ec)
    {
        net::post (ioContext, [this, reason = ec.message()] { finished (Outcome::failed, reason); });
        return false;
    }

    connectedTo = to;
    listenForRefusal();
    return true;
}

void OscTarget::listenForRefusal()
{
    // Nothing is expected back; a refusal ends the wait with an error.
    socket->async_receive (net::buffer (ignored), [this] (boost::system::error_code ec, std::size_t)
    {
        if (ec == net::error::operation_aborted || ! socket.has_value())
            return;

        if (! ec)
            return listenForRefusal();

        quietTimer.cancel();
        quietTimerRunning = false;

        // Told at once where no value is on its way; else as that value's end.
        if (! isBusy())
            return unreachable (ec.message());

        refused = ec.message();
        listenForRefusal();
    });
}

void OscTarget::startProbe (const net::ip::address& to)
{
    // There is nothing to ask a UDP port without sending it something: while it cannot
    // be reached, every variable goes out again to ask.
    if (! open (to))
        return;

    if (isUnreachable())
        sendAllAgain();

    net::post (ioContext, [this] { finished (Outcome::sentUnheard); });
}

void OscTarget::startSending (const LatestValues::Taken& value, const net::ip::address& to)
{
    if (! open (to))
        return;

    if (! refused.empty())
    {
        auto reason = std::move (refused);
        refused.clear();
        return net::post (ioContext, [this, reason] { finished (Outcome::failed, reason); });
    }

    const auto bytes = encodeOscMessage (value.name, { value.value });
    boost::system::error_code ec;
    socket->send (net::buffer (bytes), 0, ec);

    if (ec)
        return net::post (ioContext, [this, reason = ec == net::error::would_block ? std::string ("the network takes no more") : ec.message()]
        {
            finished (Outcome::failed, reason);
        });

    sent();
    net::post (ioContext, [this] { finished (Outcome::sentUnheard); });
}

void OscTarget::sent()
{
    // Values that go out without a refusal for a while: the target takes them again.
    if (! isUnreachable() || quietTimerRunning)
        return;

    quietTimerRunning = true;
    quietTimer.expires_after (quietPeriod);
    quietTimer.async_wait ([this] (boost::system::error_code ec)
    {
        quietTimerRunning = false;

        if (! ec && refused.empty())
            answered();
    });
}
