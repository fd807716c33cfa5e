/*
 * Waits for datagrams on a thread, in short turns so that a request to quit is noticed, and hands
 * on those that MscDatagram can read. Stopping sets a flag and joins the thread.
 */
#include "DatagramListener.h"
#include "MscDatagram.h"

namespace
{
    // How long a wait for a datagram lasts before the thread looks whether to quit.
    constexpr int stopCheckIntervalMs = 100;
}

// The thread member is declared last, so run() starts only once the other members are ready.
DatagramListener::DatagramListener (UdpReceiver& udpToUse, Receiver receiverToUse)
    : udp (udpToUse), receiver (std::move (receiverToUse)), thread ([this] { run(); })
{
}

DatagramListener::~DatagramListener()
{
    stop();
}

void DatagramListener::stop()
{
    quitting = true;

    // After a first stop the thread is no longer joinable, which lets the destructor call this
    // again.
    if (thread.joinable())
        thread.join();
}

void DatagramListener::run()
{
    std::vector<juce::uint8> buffer ((size_t) UdpReceiver::maxDatagramSize);
    juce::String sender;

    while (! quitting)
    {
        const auto size = udp.receive (buffer.data(), sender, stopCheckIntervalMs);

        if (size < 0)
            continue;

        if (auto message = MscDatagram::read (buffer.data(), (size_t) size))
        {
            message->setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
            receiver (sender, *message);
        }
        else
        {
            ++numIgnored;
        }
    }
}
