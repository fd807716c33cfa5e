#include "LiveDecoder.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <ostream>

namespace
{
    constexpr const char* programName = "cindravox-decode";

    // At most this many messages wait to be printed; beyond, the newest are dropped.
    constexpr size_t maxWaiting = 65536;

    constexpr auto stopCheckInterval = std::chrono::milliseconds (100);

    struct Arrival
    {
        int port;
        juce::MidiMessage message;
        juce::Time time;
    };

    // The hand-over from the MIDI thread: one lock, taken briefly on both sides.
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

    // Each input gets its own callback, which knows the input's place in the list.
    struct Listener final : juce::MidiInputCallback
    {
        Listener (int portIndex, Arrivals& target) : port (portIndex), arrivals (target) {}

        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
        {
            // Only System Exclusive messages can be MSC; the rest is not worth a copy.
            if (message.isSysEx())
                arrivals.add ({ port, message, juce::Time::getCurrentTime() });
        }

        const int port;
        Arrivals& arrivals;
    };
}

void listMidiInputs (MidiInputPorts& ports, std::ostream& out)
{
    for (const auto& device : ports.getAvailableDevices())
        out << device.name << '\n';

    out.flush();
}

int decodeMidiInputs (MidiInputPorts& ports, const OutputOptions& options,
                      std::ostream& out, std::ostream& err, const std::atomic<bool>& stopRequested)
{
    Arrivals arrivals;
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::unique_ptr<MidiInputPort>> inputs;
    juce::StringArray names;

    for (const auto& device : ports.getAvailableDevices())
    {
        auto listener = std::make_unique<Listener> (names.size(), arrivals);

        if (auto input = ports.openDevice (device, *listener))
        {
            names.add (device.name);
            listeners.push_back (std::move (listener));
            inputs.push_back (std::move (input));
        }
        else
        {
            err << programName << ": " << device.name << ": cannot be opened" << std::endl;
        }
    }

    if (inputs.empty())
    {
        err << programName << ": no MIDI inputs found" << std::endl;
        return 1;
    }

    err << programName << ": listening on " << names.joinIntoString (", ") << std::endl;

    for (auto& input : inputs)
        input->start();

    // Messages arrive over time: each is worth reading as soon as it is there.
    auto liveOptions = options;
    liveOptions.flushEachLine = true;

    const auto print = [&] (const Arrival& arrival)
    {
        if (auto msc = decodeMsc (arrival.message.getRawData(), arrival.message.getRawDataSize()))
            printMsc (out, *msc, liveOptions, arrival.time, names.size() > 1 ? names[arrival.port] : juce::String());
    };

    while (! stopRequested)
    {
        std::deque<Arrival> batch;

        {
            std::unique_lock<std::mutex> guard (arrivals.lock);
            arrivals.arrived.wait_for (guard, stopCheckInterval, [&] { return ! arrivals.waiting.empty(); });
            batch.swap (arrivals.waiting);
        }

        for (const auto& arrival : batch)
            print (arrival);
    }

    for (auto& input : inputs)
        input->stop();

    // Deleting an input waits for a delivery that is still running; what it delivered is printed.
    inputs.clear();

    for (const auto& arrival : arrivals.waiting)
        print (arrival);

    if (arrivals.numDropped > 0)
        err << programName << ": " << arrivals.numDropped << " message(s) dropped while the output was busy" << std::endl;

    out.flush();
    return 0;
}
