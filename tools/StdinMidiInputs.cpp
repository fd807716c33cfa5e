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

                if (! parseHexLine (line, bytes))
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

bool parseHexLine (const std::string& line, juce::MemoryBlock& bytes)
{
    const auto isBlank = [] (char c) { return c == ' ' || c == '\t' || c == '\r'; };
    const auto hexValue = [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c); };

    size_t i = 0;

    while (i < line.size() && isBlank (line[i]))
        ++i;

    if (i == line.size() || line[i] == '#')
        return true;

    juce::MemoryBlock parsed;

    while (i < line.size())
    {
        if (isBlank (line[i]))
        {
            ++i;
            continue;
        }

        // A byte is exactly two hex digits, followed by a blank or the end of the line.
        if (i + 1 >= line.size() || hexValue (line[i]) < 0 || hexValue (line[i + 1]) < 0
             || (i + 2 < line.size() && ! isBlank (line[i + 2])))
            return false;

        const auto byte = (juce::uint8) (hexValue (line[i]) * 16 + hexValue (line[i + 1]));
        parsed.append (&byte, 1);
        i += 2;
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
