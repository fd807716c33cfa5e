/*
 * Turns a byte stream into MIDI callbacks: opening the device starts a detached thread that reads
 * blocks, parses them and hands each message to the caller's callback. Port and thread meet only
 * in a shared Delivery, whose mutex guards the flags and is held during each callback. Messages
 * read before start() or after stop() are discarded, not queued.
 */
#include "StdinMidiInputs.h"
#include "CaptureReader.h"
#include "Say.h"

#include <mutex>
#include <thread>

namespace
{
    // What the reading thread shares with the port. The port may be deleted while the
    // thread waits for input, so the thread keeps this alive on its own.
    struct Delivery
    {
        std::mutex lock;
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
        // Set once, by the port's destructor, and never cleared; from then on callback may dangle
        // and must not be called.
        bool closed = false;
    };

    class StdinPort final : public MidiInputPort
    {
    public:
        StdinPort (std::shared_ptr<CaptureInput> input, juce::MidiInputCallback& callback)
            : delivery (std::make_shared<Delivery>())
        {
            delivery->callback = &callback;

            // Reading may wait for ever, so the thread is never joined.
            std::thread ([input, shared = delivery] { read (*input, *shared); }).detach();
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

        // Returns only once a callback in progress has finished. The thread reads on, so input is
        // still consumed while stopped.
        void stop() override
        {
            const std::lock_guard<std::mutex> lock (delivery->lock);
            delivery->started = false;
        }

    private:
        static void read (CaptureInput& input, Delivery& shared)
        {
            CaptureReader reader ([&] (const juce::uint8* data, int size)
                                  {
                                      // Stamped before the lock is taken, so that waiting for it
                                      // does not shift the time. Milliseconds become seconds:
                                      // 12500 ms gives 12.5.
                                      const juce::MidiMessage message (data, size, juce::Time::getMillisecondCounterHiRes() * 0.001);
                                      const std::lock_guard<std::mutex> lock (shared.lock);

                                      if (shared.started && ! shared.closed)
                                          shared.callback->handleIncomingMidiMessage (nullptr, message);
                                  },
                                  // Said without waiting: this thread carries the messages.
                                  [] (const CaptureReader::Error& error)
                                  {
                                      Say::line ("cindravox-stdin: stdin:" + std::to_string (error.line) + ":" + std::to_string (error.column)
                                                 + ": " + error.reason + ", line skipped");
                                  });

            char buffer[4096];

            for (;;)
            {
                const auto numRead = input.read (buffer, sizeof (buffer));

                if (numRead <= 0)
                    break;

                reader.push (buffer, (size_t) numRead);

                // Taken only after push, because the message callback locks the same mutex, which
                // is not recursive. A thread blocked in read notices closed only when that read
                // returns.
                const std::lock_guard<std::mutex> lock (shared.lock);

                if (shared.closed)
                    return;
            }

            // Reached only when read gives zero or less; a closed port returns above without it.
            reader.finish();
        }

        std::shared_ptr<Delivery> delivery;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StdinPort)
    };
}

StdinMidiInputs::StdinMidiInputs (std::shared_ptr<CaptureInput> inputToRead)
    : input (std::move (inputToRead))
{
}

juce::Array<juce::MidiDeviceInfo> StdinMidiInputs::getAvailableDevices()
{
    // The same single entry on each call, even after the input has ended.
    return { juce::MidiDeviceInfo ("stdin", "stdin") };
}

std::unique_ptr<MidiInputPort> StdinMidiInputs::openDevice (const juce::MidiDeviceInfo&,
                                                           juce::MidiInputCallback& callback)
{
    return std::make_unique<StdinPort> (input, callback);
}
