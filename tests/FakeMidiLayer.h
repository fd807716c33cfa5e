#pragma once

#include "MidiInputPorts.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

/** Stand-in MIDI ports that behave as the Linux MIDI layer does.

    One thread delivers the messages of all ports, one at a time, under a lock that
    closing a port also takes. stop() only clears a flag, so a delivery that is
    already running can outlast it; deleting a port waits for it.
*/
class FakeMidiLayer
{
public:
    /** Ports named in portNames; those listed in refused won't open. */
    explicit FakeMidiLayer (juce::StringArray portNames, std::vector<int> refused = {});
    ~FakeMidiLayer();

    /** The ports, as the monitor opens them. The layer must outlive what they open. */
    std::unique_ptr<MidiInputPorts> createPorts();

    /** A port plugged in while the program runs; returns its index. */
    int plugIn (const juce::String& name);

    /** Takes a port out of the list, as when its device is unplugged: an input that has
        it open stays open, and nothing more arrives from it. */
    void unplug (int portIndex);

    /** Called on the message thread while port 'index' is being opened. */
    std::function<void (int index)> onOpen;

    /** Queues a message for delivery on the MIDI thread from the given port. */
    void send (int portIndex, const juce::MidiMessage& message);

    /** Waits until every queued message has been delivered, or dropped by a port that is not started. */
    void waitUntilDelivered();

    /** Delivers copies of message from the given port as fast as possible until stopStream(). */
    void startStream (int portIndex, const juce::MidiMessage& message);
    void stopStream();

    /** How long a delivery takes between the port's started check and the callback,
        as when the MIDI thread is preempted there. */
    std::atomic<int> deliveryLatencyMicroseconds { 0 };

    bool isOpen (int portIndex) const;
    bool isStarted (int portIndex) const;
    int getNumDelivered() const     { return numDelivered.load(); }

private:
    class Ports;
    class Port;

    void run();
    void deliver (int portIndex, const juce::MidiMessage& message);
    void closed (int portIndex);

    const std::vector<int> refusedPorts;

    // The ports' list, as the layer offers it, and the inputs that have them open.
    mutable std::recursive_mutex callbackLock;
    juce::StringArray names;
    std::vector<bool> present;
    std::vector<Port*> openPorts;

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<std::pair<int, juce::MidiMessage>> pending;
    bool busy = false, quitting = false;
    std::optional<std::pair<int, juce::MidiMessage>> stream;

    std::atomic<int> numDelivered { 0 };
    std::thread midiThread;
};
