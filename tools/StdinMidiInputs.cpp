#include "StdinMidiInputs.h"

#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace
{
    // What the reading thread shares with the port. The port may be deleted while the
    // thread is blocked in a read, so the thread keeps this alive on its own.
    struct Delivery
    {
        std::mutex lock;
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
        bool closed = false;
    };

    class StdinPort final : public MidiInputPort
    {
    public:
        StdinPort (std::istream& input, juce::MidiInputCallback& callback)
            : delivery (std::make_shared<Delivery>())
        {
            delivery->callback = &callback;

            std::thread ([&input, shared = delivery] { readLines (input, *shared); }).detach();
        }

        ~StdinPort() override
        {
            // Waits for a delivery in progress; none follows.
            const std::lock_guard<std::mutex> lock (delivery->lock);
            delivery->closed = true;
        }

        void start() override
        {
            const std::lock_guard<std::mutex> lock (delivery->lock);
            delivery->started = true;
        }

        void stop() override
        {
            const std::lock_guard<std::mutex> lock (delivery->lock);
            delivery->started = false;
        }

    private:
        static void readLines (std::istream& input, Delivery& shared)
        {
            std::string line;
            int lineNumber = 0;

            while (std::getline (input, line))
            {
                ++lineNumber;
                juce::MemoryBlock bytes;

                if (! parseHexLine (juce::String (line), bytes))
                {
                    std::cerr << "stdin line " << lineNumber << ": not hex byte pairs, skipped" << std::endl;
                    continue;
                }

                if (bytes.isEmpty())
                    continue;

                const juce::MidiMessage message (bytes.getData(), (int) bytes.getSize(),
                                                 juce::Time::getMillisecondCounterHiRes() * 0.001);

                const std::lock_guard<std::mutex> lock (shared.lock);

                if (shared.closed)
                    return;

                if (shared.started)
                    shared.callback->handleIncomingMidiMessage (nullptr, message);
            }
        }

        std::shared_ptr<Delivery> delivery;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StdinPort)
    };
}

bool parseHexLine (const juce::String& line, juce::MemoryBlock& bytes)
{
    const auto text = line.trim();

    if (text.isEmpty() || text.startsWithChar ('#'))
        return true;

    juce::MemoryBlock parsed;

    for (const auto& token : juce::StringArray::fromTokens (text, " \t", ""))
    {
        if (token.isEmpty())
            continue;

        if (token.length() != 2 || ! token.containsOnly ("0123456789abcdefABCDEF"))
            return false;

        const auto byte = (juce::uint8) token.getHexValue32();
        parsed.append (&byte, 1);
    }

    bytes = std::move (parsed);
    return true;
}

StdinMidiInputs::StdinMidiInputs (std::istream& inputToRead)
    : input (inputToRead)
{
}

juce::Array<juce::MidiDeviceInfo> StdinMidiInputs::getAvailableDevices()
{
    return { juce::MidiDeviceInfo ("stdin", "stdin") };
}

std::unique_ptr<MidiInputPort> StdinMidiInputs::openDevice (const juce::MidiDeviceInfo&,
                                                           juce::MidiInputCallback& callback)
{
    return std::make_unique<StdinPort> (input, callback);
}
