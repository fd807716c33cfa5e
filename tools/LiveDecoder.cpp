#include "LiveDecoder.h"
#include "MscDatagram.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>

namespace
{
    constexpr const char* programName = "cindravox-decode";

    // At most this many messages wait to be printed; beyond, the newest are dropped.
    constexpr size_t maxWaiting = 65536;

    constexpr auto stopCheckInterval = std::chrono::milliseconds (100);

    struct Arrival
    {
        juce::String port, sender;
        juce::MidiMessage message;
        juce::Time time;
    };

    // The hand-over from the MIDI and network threads: one lock, taken briefly on both sides.
    struct Arrivals
    {
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<Arrival> waiting;
        int numDropped = 0;

        void add (Arrival arrival)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);

                if (waiting.size() >= maxWaiting)
                {
                    ++numDropped;
                    return;
                }

                waiting.push_back (std::move (arrival));
            }

            arrived.notify_one();
        }
    };

    // Each input gets its own callback, which knows the input's name.
    struct Listener final : juce::MidiInputCallback
    {
        Listener (juce::String inputName, Arrivals& target) : name (std::move (inputName)), arrivals (target) {}

        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
        {
            // Only System Exclusive messages can be MSC; the rest is not worth a copy.
            if (message.isSysEx())
                arrivals.add ({ name, {}, message, juce::Time::getCurrentTime() });
        }

        const juce::String name;
        Arrivals& arrivals;
    };

    struct OpenInput
    {
        juce::String identifier;
        std::unique_ptr<Listener> listener;

        // Deleted first: that waits for a delivery to the listener that is still running.
        std::unique_ptr<MidiInputPort> port;
    };

    /** The machine's MIDI inputs, kept open as they come and go. */
    class InputFollower
    {
    public:
        InputFollower (MidiInputPorts& portsToUse, Arrivals& target, std::ostream& errorStream)
            : ports (portsToUse), arrivals (target), err (errorStream)
        {
        }

        ~InputFollower()
        {
            for (auto& input : inputs)
                input.port->stop();

            inputs.clear();
        }

        /** Opens every input there is, and names them on err in one line. */
        void openAll()
        {
            juce::StringArray opened;

            for (const auto& device : ports.getAvailableDevices())
                if (auto* input = open (device))
                    opened.add (input->listener->name);

            if (opened.isEmpty())
                err << programName << ": no MIDI inputs found" << std::endl;
            else
                err << programName << ": listening on " << opened.joinIntoString (", ") << std::endl;
        }

        /** Opens the inputs that appeared since the last look and closes those that went away. */
        void follow()
        {
            const auto devices = ports.getAvailableDevices();
            const auto isPresent = [&devices] (const juce::String& identifier)
            {
                return std::any_of (devices.begin(), devices.end(), [&] (const auto& d) { return d.identifier == identifier; });
            };

            for (auto it = inputs.begin(); it != inputs.end();)
            {
                if (isPresent (it->identifier))
                {
                    ++it;
                    continue;
                }

                err << programName << ": " << it->listener->name << " went away" << std::endl;
                it->port->stop();
                it = inputs.erase (it);
            }

            for (auto it = refused.begin(); it != refused.end();)
                it = isPresent (*it) ? std::next (it) : refused.erase (it);

            for (const auto& device : devices)
                if (! isOpen (device.identifier) && refused.count (device.identifier) == 0)
                    if (auto* input = open (device))
                        err << programName << ": listening on " << input->listener->name << std::endl;
        }

        size_t getNumOpen() const noexcept  { return inputs.size(); }

    private:
        OpenInput* open (const juce::MidiDeviceInfo& device)
        {
            auto listener = std::make_unique<Listener> (makeUniqueName (device.name), arrivals);

            if (auto port = ports.openDevice (device, *listener))
            {
                inputs.push_back ({ device.identifier, std::move (listener), std::move (port) });
                inputs.back().port->start();
                return &inputs.back();
            }

            // Said once; tried again only after it has gone away and come back.
            err << programName << ": " << device.name << ": cannot be opened" << std::endl;
            refused.insert (device.identifier);
            return nullptr;
        }

        bool isOpen (const juce::String& identifier) const
        {
            return std::any_of (inputs.begin(), inputs.end(), [&] (const auto& i) { return i.identifier == identifier; });
        }

        // Two interfaces of the same make have the same name; the log tells them apart.
        juce::String makeUniqueName (const juce::String& name) const
        {
            const auto isTaken = [this] (const juce::String& candidate)
            {
                return std::any_of (inputs.begin(), inputs.end(), [&] (const auto& i) { return i.listener->name == candidate; });
            };

            auto unique = name;

            for (int n = 2; isTaken (unique); ++n)
                unique = name + " (" + juce::String (n) + ")";

            return unique;
        }

        MidiInputPorts& ports;
        Arrivals& arrivals;
        std::ostream& err;
        std::list<OpenInput> inputs;
        std::set<juce::String> refused;
    };

    /** Receives MSC over Ethernet on a thread of its own, until destroyed. */
    class DatagramListener
    {
    public:
        DatagramListener (UdpReceiver& receiverToUse, Arrivals& target)
            : receiver (receiverToUse), arrivals (target), thread ([this] { run(); })
        {
        }

        ~DatagramListener()
        {
            stop();
        }

        void stop()
        {
            quitting = true;

            if (thread.joinable())
                thread.join();
        }

        int getNumIgnored() const noexcept  { return numIgnored; }

    private:
        void run()
        {
            std::vector<juce::uint8> buffer ((size_t) UdpReceiver::maxDatagramSize);
            juce::String sender;

            while (! quitting)
            {
                const auto size = receiver.receive (buffer.data(), sender, (int) stopCheckInterval.count());

                if (size < 0)
                    continue;

                if (auto message = MscDatagram::read (buffer.data(), (size_t) size))
                    arrivals.add ({ {}, sender, std::move (*message), juce::Time::getCurrentTime() });
                else
                    ++numIgnored;
            }
        }

        UdpReceiver& receiver;
        Arrivals& arrivals;
        std::atomic<bool> quitting { false };
        std::atomic<int> numIgnored { 0 };
        std::thread thread;
    };
}

void listMidiInputs (MidiInputPorts& ports, std::ostream& out)
{
    for (const auto& device : ports.getAvailableDevices())
        out << device.name << '\n';

    out.flush();
}

int decodeLive (const LiveSources& sources, const OutputOptions& options,
                std::ostream& out, std::ostream& err, const std::atomic<bool>& stopRequested)
{
    Arrivals arrivals;
    std::unique_ptr<DatagramListener> datagrams;
    std::unique_ptr<InputFollower> inputs;

    if (sources.udp != nullptr)
    {
        err << programName << ": listening on " << sources.udp->getDescription() << std::endl;
        datagrams = std::make_unique<DatagramListener> (*sources.udp, arrivals);
    }

    if (sources.midi != nullptr)
    {
        inputs = std::make_unique<InputFollower> (*sources.midi, arrivals, err);
        inputs->openAll();

        if (inputs->getNumOpen() == 0 && datagrams == nullptr)
            return 1;
    }

    // Messages arrive over time: each is worth reading as soon as it is there.
    auto liveOptions = options;
    liveOptions.flushEachLine = true;

    size_t numSources = 0;
    const auto countSources = [&]
    {
        numSources = (inputs != nullptr ? inputs->getNumOpen() : 0) + (datagrams != nullptr ? 1 : 0);
    };

    const auto print = [&] (const std::deque<Arrival>& batch)
    {
        for (const auto& arrival : batch)
            if (auto msc = decodeMsc (arrival.message.getRawData(), arrival.message.getRawDataSize()))
                printMsc (out, *msc, liveOptions, arrival.time, numSources > 1 ? arrival.port : juce::String(), arrival.sender);
    };

    auto nextLook = std::chrono::steady_clock::now() + sources.rescanInterval;

    while (! stopRequested)
    {
        std::deque<Arrival> batch;

        {
            std::unique_lock<std::mutex> guard (arrivals.lock);
            arrivals.arrived.wait_for (guard, stopCheckInterval, [&] { return ! arrivals.waiting.empty(); });
            batch.swap (arrivals.waiting);
        }

        countSources();
        print (batch);

        if (inputs != nullptr && std::chrono::steady_clock::now() >= nextLook)
        {
            inputs->follow();
            nextLook = std::chrono::steady_clock::now() + sources.rescanInterval;
        }
    }

    // Closing waits for deliveries that are still running; what they delivered is printed.
    countSources();
    inputs.reset();

    if (datagrams != nullptr)
        datagrams->stop();

    print (arrivals.waiting);

    if (arrivals.numDropped > 0)
        err << programName << ": " << arrivals.numDropped << " message(s) dropped while the output was busy" << std::endl;

    if (datagrams != nullptr && datagrams->getNumIgnored() > 0)
        err << programName << ": " << datagrams->getNumIgnored() << " datagram(s) that were not MSC over Ethernet ignored" << std::endl;

    out.flush();
    return 0;
}
