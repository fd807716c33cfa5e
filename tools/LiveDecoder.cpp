#include "LiveDecoder.h"
#include "DatagramListener.h"
#include "InputFollower.h"
#include "MscJson.h"
#include "Say.h"
#include "TimecodeLines.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>

namespace
{
    constexpr const char* programName = "cindravox-decode";

    // At most this many messages, and bytes of them, wait to be printed; of those, each
    // source may hold a share, so that one that floods never takes another's place.
    constexpr size_t maxWaiting = 65536;
    constexpr size_t maxWaitingBytes = 16 << 20;
    constexpr int maxWaitingPerSource = 4096;
    constexpr size_t maxBytesPerSource = 1 << 20;

    // The signal handler cannot wake the condition variable, so the wait is cut short this often
    // to look at the stop flag.
    constexpr auto stopCheckInterval = std::chrono::milliseconds (100);

    struct Arrival
    {
        juce::String port, sender;
        juce::MidiMessage message;
        juce::Time time;
        double counterMs = 0.0;

        // A network MIDI session's news or an alert, said instead of a message; and an
        // alert's JSON line for the output.
        std::string event, json;
    };

    // The hand-over from the MIDI and network threads: one lock, taken briefly on both
    // sides. Each message is counted against its source: a MIDI input, the UDP receiver
    // or a session's participant.
    struct Arrivals
    {
        struct Share
        {
            int numWaiting = 0;
            size_t numBytes = 0;
            int numDropped = 0;
        };

        std::mutex lock;
        std::condition_variable arrived;
        std::deque<Arrival> waiting;
        size_t waitingBytes = 0;
        std::map<juce::String, Share> shares;   // only sources with messages waiting or dropped

        void add (const juce::String& source, Arrival arrival)
        {
            const auto size = (size_t) arrival.message.getRawDataSize();

            {
                const std::lock_guard<std::mutex> guard (lock);
                auto& share = shares[source];

                if (waiting.size() >= maxWaiting || waitingBytes + size > maxWaitingBytes
                    || share.numWaiting >= maxWaitingPerSource || share.numBytes + size > maxBytesPerSource)
                {
                    ++share.numDropped;
                    return;
                }

                ++share.numWaiting;
                share.numBytes += size;
                waitingBytes += size;
                waiting.push_back (std::move (arrival));
            }

            arrived.notify_one();
        }

        void addDropped (const juce::String& source, int numDropped)
        {
            const std::lock_guard<std::mutex> guard (lock);
            shares[source].numDropped += numDropped;
        }

        // Called with the lock held: everything waiting, and the drops since the last take.
        std::deque<Arrival> takeAll (std::vector<std::pair<juce::String, int>>& drops)
        {
            std::deque<Arrival> batch;
            batch.swap (waiting);
            waitingBytes = 0;

            for (const auto& [source, share] : shares)
                if (share.numDropped > 0)
                    drops.emplace_back (source, share.numDropped);

            shares.clear();
            return batch;
        }
    };
}

int listMidiInputs (MidiInputPorts& ports, std::ostream& out)
{
    const auto devices = ports.getAvailableDevices();

    for (const auto& device : devices)
        out << device.name << '\n';

    out.flush();
    return devices.size();
}

int decodeLive (const LiveSources& sources, const OutputOptions& options,
                std::ostream& out, std::ostream& err, const std::atomic<bool>& stopRequested)
{
    Arrivals arrivals;
    const auto timecode = sources.timecode != nullptr ? sources.timecode : std::make_shared<TimecodeBoard>();

    // When each input last sent Active Sensing, for the alerts' watch.
    const auto sensing = std::make_shared<ActiveSensingBoard>();

    // Called on the network threads: timecode goes to its source's, Active Sensing to its
    // stamp, and no further.
    const auto feedTimecode = [&timecode, sensing] (const juce::String& source, const juce::MidiMessage& message)
    {
        if (ActiveSensingBoard::isActiveSensing (message.getRawData(), message.getRawDataSize()))
        {
            sensing->heard (source);
            return true;
        }

        if (! TimecodeMessages::isTimecode (message.getRawData(), message.getRawDataSize()))
            return false;

        timecode->getSource (source)->receive (message.getRawData(), message.getRawDataSize(), TimecodeBoard::getNowMs());
        return true;
    };

    std::unique_ptr<DatagramListener> datagrams;
    std::unique_ptr<InputFollower> inputs;

    if (sources.udp != nullptr)
    {
        err << programName << ": listening on " << sources.udp->getDescription() << std::endl;
        datagrams = std::make_unique<DatagramListener> (*sources.udp, [&arrivals, &feedTimecode, udp = sources.udp->getDescription()]
                                                                      (const juce::String& sender, const juce::MidiMessage& message)
        {
            if (! feedTimecode (sender, message))
                arrivals.add (udp, { {}, sender, message, juce::Time::getCurrentTime(), TimecodeBoard::getNowMs(), {}, {} });
        });
    }

    if (sources.session != nullptr)
    {
        sources.session->start ({ [&arrivals, &feedTimecode] (const juce::String& participant, const juce::MidiMessage& message)
                                  {
                                      if (! feedTimecode (participant, message))
                                          arrivals.add (participant, { participant, {}, message, juce::Time::getCurrentTime(), TimecodeBoard::getNowMs(), {}, {} });
                                  },
                                  [&arrivals] (const std::string& line)
                                  {
                                      arrivals.add ("network MIDI", { {}, {}, {}, {}, 0.0, line, {} });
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
                                  },
                                  [&arrivals] (const juce::String& participant, int numDropped)
                                  {
                                      arrivals.addDropped (participant, numDropped);
                                  } });
    }

    if (sources.midi != nullptr)
    {
        // The follower hands on only what can be shown; the rest is not worth a copy. Each
        // input feeds its own timecode, found once as it opens.
        inputs = std::make_unique<InputFollower> (*sources.midi, [&arrivals, timecode, sensing] (const juce::String& name) -> InputFollower::Delivery
        {
            return [&arrivals, name, source = timecode->getSource (name), stamp = sensing->getStamp (name)] (const juce::MidiMessage& message)
            {
                if (ActiveSensingBoard::isActiveSensing (message.getRawData(), message.getRawDataSize()))
                    stamp->heard (juce::Time::currentTimeMillis());
                else if (TimecodeMessages::isTimecode (message.getRawData(), message.getRawDataSize()))
                    source->receive (message.getRawData(), message.getRawDataSize(), TimecodeBoard::getNowMs());
                else
                    arrivals.add (name, { name, {}, message, juce::Time::getCurrentTime(), TimecodeBoard::getNowMs(), {}, {} });
            };
        });

        const auto changes = inputs->openAll();

        for (const auto& name : changes.refused)
            err << programName << ": " << name << ": cannot be opened" << std::endl;

        // The inputs are followed: a box started before its interface is plugged in
        // waits for it, serving its crew view meanwhile.
        if (changes.opened.isEmpty())
            err << programName << ": no MIDI inputs: waiting for one to be plugged in" << std::endl;
        else
            err << programName << ": listening on " << changes.opened.joinIntoString (", ") << std::endl;
    }

    // The alerts are said among the other lines, by this thread, in their turn.
    std::shared_ptr<AlertWatch> watch;

    if (options.alerts != nullptr && options.publisher != nullptr)
    {
        auto setup = *options.alerts;
        setup.sensing = sensing;
        const auto toCrew = setup.alert;
        const auto json = options.format == CaptureFormat::json;
        setup.alert = [&arrivals, toCrew, json] (const Alert& alert)
        {
            if (toCrew)
                toCrew (alert);

            arrivals.add ("alerts", { {}, {}, {}, alert.time, 0.0, alert.toLine().toStdString(),
                                      json ? "{\"alert\":" + alert.toJson() + "}" : std::string() });
        };

        const auto toCrewReference = setup.reference;
        setup.reference = [&arrivals, toCrewReference] (const std::string& text, bool isProblem)
        {
            if (toCrewReference)
                toCrewReference (text, isProblem);

            arrivals.add ("alerts", { {}, {}, {}, {}, 0.0, "alerts: " + text, {} });
        };

        watch = std::make_shared<AlertWatch> (std::move (setup));
        options.publisher->getShow().addListener (watch);
    }

    const auto sayInputs = [&watch] (const juce::StringArray& names, bool back)
    {
        if (watch != nullptr)
            for (const auto& name : names)
                back ? watch->inputBack (name) : watch->inputGone (name, "unplugged");
    };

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

                if (! arrival.json.empty())
                    out << arrival.json << std::endl;

                if (watch != nullptr)
                    watch->sessionSaid (arrival.event);

                continue;
            }

            if (auto msc = decodeMsc (arrival.message.getRawData(), arrival.message.getRawDataSize()))
            {
                // A session's participants are many: each line names its own.
                const auto named = numSources > 1 || (sources.session != nullptr && arrival.port.contains (" ("));
                const auto stamp = timecode->getStamp (arrival.counterMs);
                printMsc (out, *msc, arrival.message.getRawData(), arrival.message.getRawDataSize(), liveOptions, arrival.time, named ? arrival.port : juce::String(), arrival.sender,
                          stamp);

                if (options.publisher != nullptr)
                {
                    const auto* bytes = arrival.message.getRawData();
                    shown.push_back ({ *msc, arrival.time, arrival.port.isNotEmpty() ? arrival.port : arrival.sender,
                                       { bytes, bytes + arrival.message.getRawDataSize() } });
                    shown.back().timecode = stamp;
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

        sayInputs (changes.closed, false);
        sayInputs (changes.opened, true);

        // Said once; tried again only after it has gone away and come back.
        for (const auto& name : changes.refused)
            err << programName << ": " << name << ": cannot be opened" << std::endl;

        for (const auto& name : changes.opened)
            err << programName << ": listening on " << name << std::endl;
    };

    const auto sayDrops = [&] (const std::vector<std::pair<juce::String, int>>& drops)
    {
        for (const auto& [source, numDropped] : drops)
            err << programName << ": " << numDropped << " message(s) from " << source << " dropped" << std::endl;
    };

    // Each source's timecode is looked at as often as the arrivals, and its changes told.
    TimecodeLines timecodeLines;
    const auto tellTimecode = [&] { timecodeLines.tell (*timecode, options, out); };

    auto nextLook = std::chrono::steady_clock::now() + sources.rescanInterval;

    while (! stopRequested)
    {
        std::deque<Arrival> batch;
        std::vector<std::pair<juce::String, int>> drops;

        {
            std::unique_lock<std::mutex> guard (arrivals.lock);
            arrivals.arrived.wait_for (guard, stopCheckInterval, [&] { return ! arrivals.waiting.empty(); });
            batch = arrivals.takeAll (drops);
        }

        countSources();
        print (batch);
        tellTimecode();
        sayDrops (drops);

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

    // Nothing delivers any more: the lock is no longer needed, but is cheap.
    std::vector<std::pair<juce::String, int>> drops;
    std::deque<Arrival> rest;

    {
        const std::lock_guard<std::mutex> guard (arrivals.lock);
        rest = arrivals.takeAll (drops);
    }

    print (rest);
    sayDrops (drops);

    // The watch says what it had found, and then nothing more.
    if (watch != nullptr)
    {
        watch->waitUntilChecked();
        watch->stop();

        {
            const std::lock_guard<std::mutex> guard (arrivals.lock);
            rest = arrivals.takeAll (drops);
        }

        print (rest);
    }

    if (datagrams != nullptr && datagrams->getNumIgnored() > 0)
        err << programName << ": " << datagrams->getNumIgnored() << " datagram(s) that were not MSC over Ethernet ignored" << std::endl;

    out.flush();
    return 0;
}
