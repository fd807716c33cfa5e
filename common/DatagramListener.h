#pragma once

#include "UdpReceiver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <thread>

/** Receives MSC over Ethernet on a thread of its own, from when it is made until it is
    stopped or destroyed.

    Each MSC message is handed on with the address of its sender, stamped with its
    arrival on juce::Time::getMillisecondCounterHiRes() in seconds, the clock that JUCE's
    MIDI inputs stamp their messages with. Datagrams that are not MSC over Ethernet are
    only counted.
*/
class DatagramListener
{
public:
    /** Called on the listener's thread. */
    using Receiver = std::function<void (const juce::String& sender, const juce::MidiMessage& message)>;

    /** receiver must outlive the listener. */
    DatagramListener (UdpReceiver& udp, Receiver receiver);
    ~DatagramListener();

    /** Returns once the thread has ended; nothing is handed on after that. */
    void stop();

    int getNumIgnored() const noexcept  { return numIgnored; }

private:
    void run();

    UdpReceiver& udp;
    const Receiver receiver;
    std::atomic<bool> quitting { false };
    std::atomic<int> numIgnored { 0 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DatagramListener)
};
