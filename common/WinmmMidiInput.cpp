#include "SystemMidiInput.h"
#include "MidiFramer.h"

#include <windows.h>
#include <mmsystem.h>

#include <array>
#include <mutex>
#include <set>

namespace
{
    /** One MIDI input, opened through the Windows multimedia interface as JUCE's own is.

        System Exclusive messages come in buffers that the program lends the system; the
        system fills them in turn and hands each back with a notice. JUCE 7.0.5's input,
        on each notice, lends back every buffer that is marked done, emptied: where the
        system has already filled the next buffer and its notice is still on the way
        (Wine queues notices, and messages that come close together can do the same on
        Windows), that buffer's bytes are gone, and with them the end of a long message
        or a whole short one. Here each buffer is lent back only once its own notice has
        been read.
    */
    class WinmmMidiInputPort final : public MidiInputPort
    {
    public:
        explicit WinmmMidiInputPort (juce::MidiInputCallback& callbackToUse)
            : callback (callbackToUse),
              framer ([this] (const juce::uint8* data, int size)
                      {
                          callback.handleIncomingMidiMessage (nullptr, juce::MidiMessage (data, size, arrivalTime));
                      })
        {
        }

        ~WinmmMidiInputPort() override
        {
            // Waits for a delivery in progress; notices that come later find the port gone.
            {
                const std::lock_guard<std::mutex> guard (getRegistryLock());
                getRegistry().erase (this);
            }

            if (handle == nullptr)
                return;

            midiInReset (handle);

            for (auto& buffer : buffers)
                midiInUnprepareHeader (handle, &buffer.header, sizeof (MIDIHDR));

            midiInClose (handle);
        }

        bool open (UINT deviceIndex)
        {
            if (midiInOpen (&handle, deviceIndex, (DWORD_PTR) &receive, (DWORD_PTR) this, CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
                return false;

            for (auto& buffer : buffers)
            {
                buffer.header.lpData = buffer.data;
                buffer.header.dwBufferLength = (DWORD) sizeof (buffer.data);
                midiInPrepareHeader (handle, &buffer.header, sizeof (MIDIHDR));
                midiInAddBuffer (handle, &buffer.header, sizeof (MIDIHDR));
            }

            const std::lock_guard<std::mutex> guard (getRegistryLock());
            getRegistry().insert (this);
            return true;
        }

        void start() override
        {
            started = true;
            midiInStart (handle);
        }

        void stop() override
        {
            started = false;
            midiInStop (handle);
        }

    private:
        static constexpr size_t numBuffers = 32, bufferSize = 256;

        struct Buffer
        {
            MIDIHDR header {};
            char data[bufferSize];
        };

        static std::mutex& getRegistryLock()
        {
            static std::mutex lock;
            return lock;
        }

        // The ports that are open: the system's notices reach only these.
        static std::set<WinmmMidiInputPort*>& getRegistry()
        {
            static std::set<WinmmMidiInputPort*> registry;
            return registry;
        }

        // Called on the system's MIDI thread.
        static void CALLBACK receive (HMIDIIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
        {
            const std::lock_guard<std::mutex> guard (getRegistryLock());
            auto* port = reinterpret_cast<WinmmMidiInputPort*> (instance);

            // A closed port's address may have been taken by a new one since.
            if (getRegistry().count (port) == 0 || port->handle != device)
                return;

            if (message == MIM_DATA)
                port->handleShortMessage ((DWORD) param1);
            else if (message == MIM_LONGDATA || message == MIM_LONGERROR)
                port->handleSysex (*reinterpret_cast<MIDIHDR*> (param1), message == MIM_LONGDATA);
        }

        void handleShortMessage (DWORD packed)
        {
            if (! started)
                return;

            const auto status = (juce::uint8) (packed & 0xff);
            const auto size = status >= 0x80 ? juce::MidiMessage::getMessageLengthFromFirstByte (status) : 0;
            arrivalTime = juce::Time::getMillisecondCounterHiRes() * 0.001;

            for (int i = 0; i < size; ++i)
                framer.push ((juce::uint8) ((packed >> (8 * i)) & 0xff));
        }

        void handleSysex (MIDIHDR& header, bool complete)
        {
            if (started && complete)
            {
                arrivalTime = juce::Time::getMillisecondCounterHiRes() * 0.001;

                for (DWORD i = 0; i < header.dwBytesRecorded; ++i)
                    framer.push ((juce::uint8) header.lpData[i]);
            }

            // Its bytes are read: only now may the system fill it again.
            header.dwBytesRecorded = 0;
            midiInAddBuffer (handle, &header, sizeof (MIDIHDR));
        }

        juce::MidiInputCallback& callback;
        HMIDIIN handle = nullptr;
        std::array<Buffer, numBuffers> buffers;
        std::atomic<bool> started { false };

        // Used on the system's MIDI thread only.
        MidiFramer framer;
        double arrivalTime = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WinmmMidiInputPort)
    };
}

std::unique_ptr<MidiInputPort> openSystemMidiInput (const juce::MidiDeviceInfo& device,
                                                   juce::MidiInputCallback& callback)
{
    // The system numbers its inputs in the order in which JUCE lists them.
    const auto devices = juce::MidiInput::getAvailableDevices();

    for (int i = 0; i < devices.size(); ++i)
    {
        if (devices.getReference (i).identifier != device.identifier)
            continue;

        auto port = std::make_unique<WinmmMidiInputPort> (callback);

        if (port->open ((UINT) i))
            return port;
    }

    return nullptr;
}
