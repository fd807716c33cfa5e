/*
 * Plays the part of a MIDI driver for tests, with one thread that hands messages to whichever
 * callbacks have ports open. A message goes from send() or startStream() through the queue to
 * run(), which passes it to deliver() and so to the port's callback. queueLock guards the queue,
 * the stream and the two flags; callbackLock guards the port lists and is held during a callback.
 * A port's index is its place in those lists and also its device identifier.
 */
#include "FakeMidiLayer.h"

class FakeMidiLayer::Port final : public MidiInputPort
{
public:
    Port (FakeMidiLayer& l, int i, juce::MidiInputCallback& c) : layer (l), index (i), callback (c) {}
    // closed() waits for callbackLock, so once this returns no delivery is still using the
    // callback, and deliver() finds no pointer to the deleted port.
    ~Port() override    { layer.closed (index); }

    void start() override   { started = true; }
    void stop() override    { started = false; }

    FakeMidiLayer& layer;
    const int index;
    juce::MidiInputCallback& callback;
    // Atomic because start() and stop() take no lock while the MIDI thread reads it.
    std::atomic<bool> started { false };
};

class FakeMidiLayer::Ports final : public MidiInputPorts
{
public:
    explicit Ports (FakeMidiLayer& l) : layer (l) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        juce::Array<juce::MidiDeviceInfo> devices;
        const std::lock_guard<std::recursive_mutex> lock (layer.callbackLock);

        // Unplugged ports are skipped but keep their index: with port 0 gone, port 1 still has the
        // identifier "1", which openDevice() turns back into the index.
        for (int i = 0; i < layer.names.size(); ++i)
            if (layer.present[(size_t) i])
                devices.add ({ layer.names[i], juce::String (i) });

        return devices;
    }

    std::unique_ptr<MidiInputPort> openDevice (const juce::MidiDeviceInfo& device,
                                               juce::MidiInputCallback& callback) override
    {
        const auto index = device.identifier.getIntValue();

        // Runs before callbackLock is taken, so the hook may send a message and wait for its
        // delivery; with the lock held here, the MIDI thread could not deliver and the wait would
        // not end.
        if (layer.onOpen != nullptr)
            layer.onOpen (index);

        if (std::find (layer.refusedPorts.begin(), layer.refusedPorts.end(), index) != layer.refusedPorts.end())
            return nullptr;

        auto port = std::make_unique<Port> (layer, index, callback);
        const std::lock_guard<std::recursive_mutex> lock (layer.callbackLock);
        layer.openPorts[(size_t) index] = port.get();
        return port;
    }

private:
    FakeMidiLayer& layer;
};

// The thread starts as soon as midiThread is initialised, so it must stay the last member
// declared. The two vectors take their size from the member names, since portNames has been moved
// from by then.
FakeMidiLayer::FakeMidiLayer (juce::StringArray portNames, std::vector<int> refused)
    : refusedPorts (std::move (refused)),
      names (std::move (portNames)),
      present ((size_t) names.size(), true),
      openPorts ((size_t) names.size(), nullptr),
      midiThread ([this] { run(); })
{
}

FakeMidiLayer::~FakeMidiLayer()
{
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        // run() looks at this before the queue, so messages still waiting are dropped rather than
        // delivered.
        quitting = true;
    }

    queueChanged.notify_all();
    midiThread.join();
}

std::unique_ptr<MidiInputPorts> FakeMidiLayer::createPorts()
{
    return std::make_unique<Ports> (*this);
}

int FakeMidiLayer::plugIn (const juce::String& name)
{
    const std::lock_guard<std::recursive_mutex> lock (callbackLock);
    names.add (name);
    present.push_back (true);
    openPorts.push_back (nullptr);
    return names.size() - 1;
}

void FakeMidiLayer::unplug (int portIndex)
{
    const std::lock_guard<std::recursive_mutex> lock (callbackLock);
    // The entry stays in the lists, so the indexes of the other ports don't shift.
    present[(size_t) portIndex] = false;
}

void FakeMidiLayer::send (int portIndex, const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        pending.emplace_back (portIndex, message);
    }

    // Wakes all waiters because the MIDI thread and waitUntilDelivered() share this condition;
    // waking just one could pick the wrong one.
    queueChanged.notify_all();
}

void FakeMidiLayer::waitUntilDelivered()
{
    std::unique_lock<std::mutex> lock (queueLock);
    // An empty queue isn't enough, as run() takes a message out before delivering it. A callback
    // must not call this: busy stays set until the callback returns.
    queueChanged.wait (lock, [this] { return pending.empty() && ! busy; });
}

void FakeMidiLayer::startStream (int portIndex, const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        stream.emplace (portIndex, message);
    }

    queueChanged.notify_all();
}

void FakeMidiLayer::stopStream()
{
    const std::lock_guard<std::mutex> lock (queueLock);
    // A copy that run() has already taken may still be delivered after this returns.
    stream.reset();
}

bool FakeMidiLayer::isOpen (int portIndex) const
{
    const std::lock_guard<std::recursive_mutex> lock (callbackLock);
    return openPorts[(size_t) portIndex] != nullptr;
}

bool FakeMidiLayer::isStarted (int portIndex) const
{
    const std::lock_guard<std::recursive_mutex> lock (callbackLock);
    auto* port = openPorts[(size_t) portIndex];
    return port != nullptr && port->started;
}

void FakeMidiLayer::run()
{
    for (;;)
    {
        std::pair<int, juce::MidiMessage> next;

        {
            std::unique_lock<std::mutex> lock (queueLock);
            queueChanged.wait (lock, [this] { return quitting || ! pending.empty() || stream.has_value(); });

            if (quitting)
                return;

            // Queued messages go ahead of the stream, so a running stream can't hold them back.
            if (! pending.empty())
            {
                next = pending.front();
                pending.pop_front();
            }
            else
            {
                next = *stream;
            }

            // Set under the same lock as the removal above, so that a waiter can't find the queue
            // empty and the thread idle with a message still in hand.
            busy = true;
        }

        // queueLock is free here, so a callback may itself call send(). Holding it would also take
        // the two locks in the opposite order to such a callback.
        deliver (next.first, next.second);

        {
            const std::lock_guard<std::mutex> lock (queueLock);
            busy = false;
        }

        queueChanged.notify_all();
    }
}

void FakeMidiLayer::deliver (int portIndex, const juce::MidiMessage& message)
{
    const std::lock_guard<std::recursive_mutex> lock (callbackLock);

    if (! present[(size_t) portIndex])
        return;

    if (auto* port = openPorts[(size_t) portIndex])
    {
        if (port->started)
        {
            if (const auto latency = deliveryLatencyMicroseconds.load())
                std::this_thread::sleep_for (std::chrono::microseconds (latency));

            // The source is null, so a callback can't tell the port from it. Messages dropped by
            // the checks above are not counted as delivered.
            port->callback.handleIncomingMidiMessage (nullptr, message);
            ++numDelivered;
        }
    }
}

void FakeMidiLayer::closed (int portIndex)
{
    const std::lock_guard<std::recursive_mutex> lock (callbackLock);
    openPorts[(size_t) portIndex] = nullptr;
}
