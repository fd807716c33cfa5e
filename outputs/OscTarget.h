#pragma once

#include "OutputTarget.h"

#include <boost/asio/ip/udp.hpp>

/** OSC over UDP: each value as a message whose address is the variable's name, with
    the value as its one string argument, one datagram each.

    UDP says nothing back; a refusal (nothing listens on the port) is told by the
    system, and is what makes the target unreachable. It answers again once values
    have gone out for quietPeriod without a refusal: longer than the second in which
    a host refuses another at most once (Linux's net.ipv4.icmp_ratelimit), or a
    target that stays off would seem to answer again every second. */
class OscTarget : public OutputTarget
{
public:
    static constexpr int companionPort = 12321;
    static constexpr auto quietPeriod = std::chrono::seconds (3);

    OscTarget (std::string description, OutputAddress address, Say say);
    ~OscTarget() override;

private:
    void startSending (const LatestValues::Taken& value, const boost::asio::ip::address& address) override;
    void startProbe (const boost::asio::ip::address& address) override;
    void closeConnection() override;

    bool open (const boost::asio::ip::address& to);
    void listenForRefusal();
    void sent();
    void stopQuietWait();
    void finishUnlessRefused();

    std::optional<boost::asio::ip::udp::socket> socket;
    boost::asio::ip::address connectedTo;
    boost::asio::steady_timer quietTimer { ioContext };
    bool quietTimerRunning = false;
    std::uint64_t quietRound = 0;
    std::string refused;
    std::uint8_t ignored[64];
};
