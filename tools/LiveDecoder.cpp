#include "LiveDecoder.h"
#include "DatagramListener.h"
#include "InputFollower.h"
#include "Say.h"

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
        juce::String port, sender;
        juce::MidiMessage message;
        juce::Time time;

        // A network MIDI session's news, said instead of a message.
        std::string event;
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
        datagrams = std::make_unique<DatagramListener> (*sources.udp, [&arrivals] (const juce::String& sender, const juce::MidiMessage& message)
        {
            arrivals.add ({ {}, sender, message, juce::Time::getCurrentTime(), {} });
        });
    }

    if (sources.session != nullptr)
    {
        sources.session->start ({ [&arrivals] (const juce::String& participant, const juce::MidiMessage& message)
                                  {
                                      arrivals.add ({ participant, {}, message, juce::Time::getCurrentTime(), {} });
                                  },
                                  [&arrivals] (const std::string& line)
                                  {
                                      arrivals.add ({ {}, {}, {}, {}, line });
                                  },
                                  [view = options.publisher != nullptr ? options.publisher->getCrewView() : nullptr]
                                  (const juce::String& participant, int numLost)
                                  {
                                      // Said at most once a second with the count of that second, on
                                      // standard error, which never makes this thread wait.
                                      Say::counted (std::string (programName) + ": network MIDI: ", numLost,
                                                    " packet(s) lost from " + participant.toStdString());

                                      // A row of the crew view's history, as the monitor's.
                                      if (view != nullptr)
                                          view->note (juce::Time::getCurrentTime(), participant, std::to_string (numLost) + " packet(s) lost");
                                  } });
    }

    if (sources.midi != nullptr)
    {
        inputs = std::make_unique<InputFollower> (*sources.midi, [&arrivals] (const juce::String& name, const juce::MidiMessage& message)
        {
            // Only System Exclusive messages can be MSC; the rest is not worth a copy.
            if (message.isSysEx())
                arrivals.add ({ name, {}, message, juce::Time::getCurrentTime(), {} });
        });

        const auto changes = inputs->openAll();

        for (const auto& name : changes.refused)
            err << programName << ": " << name << ": cannot be opened" << std::endl;

        if (changes.opened.isEmpty())
            err << programName << ": no MIDI inputs found" << std::endl;
        else
            err << programName << ": listening on " << changes.opened.joinIntoString (", ") << std::endl;

        if (inputs->getNumOpen() == 0 && datagrams == nullptr && sources.session == nullptr)
            return 1;
    }

    // Messages arrive over time: each is worth reading as soon as it is there.
    auto liveOptions = options;
    liveOptions.flushEachLine = true;

    size_t numSources = 0;
    const auto countSources = [&]
    {
        numSources = (size_t) (inputs != nullptr ? inputs->getNumOpen() : 0) + (datagrams != nullptr ? 1 : 0)
                   + (sources.session != nullptr ? 1 : 0);
    };

    const auto print = [&] (const std::deque<Arrival>& batch)
    {
        std::vector<ShownMessage> shown;

        for (const auto& arrival : batch)
        {
            if (! arrival.event.empty())
            {
                err << programName << ": " << arrival.event << std::endl;
                continue;
            }

            if (auto msc = decodeMsc (arrival.message.getRawData(), arrival.message.getRawDataSize()))
            {
                // A session's participants are many: each line names its own.
                const auto named = numSources > 1 || (sources.session != nullptr && arrival.port.contains (" ("));
                printMsc (out, *msc, arrival.message.getRawData(), arrival.message.getRawDataSize(), liveOptions, arrival.time, named ? arrival.port : juce::String(), arrival.sender);

                if (options.publisher != nullptr)
                {
                    const auto* bytes = arrival.message.getRawData();
                    shown.push_back ({ *msc, arrival.time, arrival.port.isNotEmpty() ? arrival.port : arrival.sender,
                                       { bytes, bytes + arrival.message.getRawDataSize() } });
                }
            }
        }

        // What arrived together goes on together: one write to the log, one to each viewer.
        if (! shown.empty())
            options.publisher->publish (std::move (shown));
    };

    const auto follow = [&]
    {
        const auto changes = inputs->follow();

        for (const auto& name : changes.closed)
            err << programName << ": " << name << " went away" << std::endl;

        // Said once; tried again only after it has gone away and come back.
        for (const auto& name : changes.refused)
            err << programName << ": " << name << ": cannot be opened" << std::endl;

        for (const auto& name : changes.opened)
            err << programName << ": listening on " << name << std::endl;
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
            follow();
            nextLook = std::chrono::steady_clock::now() + sources.rescanInterval;
        }
    }

    // Closing waits for deliveries that are still running; what they delivered is printed.
    countSources();
    inputs.reset();

    if (datagrams != nullptr)
        datagrams->stop();

    // The participants are told goodbye, and nothing is handed on after this.
    if (sources.session != nullptr)
        sources.session->stop();

    print (arrivals.waiting);

    if (arrivals.numDropped > 0)
        err << programName << ": " << arrivals.numDropped << " message(s) dropped while the output was busy" << std::endl;

    if (datagrams != nullptr && datagrams->getNumIgnored() > 0)
        err << programName << ": " << datagrams->getNumIgnored() << " datagram(s) that were not MSC over Ethernet ignored" << std::endl;

    out.flush();
    return 0;
}
