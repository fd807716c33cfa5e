#pragma once

#include "MscInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

/** A folder of its own for one test, deleted at the end. */
struct TemporaryFolder
{
    TemporaryFolder()
        : folder (juce::File::createTempFile ("cindravox-test"))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder()
    {
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    juce::File getChildFile (const juce::String& path) const    { return folder.getChildFile (path); }

    const juce::File folder;
};

inline juce::MidiMessage makeMessage (std::initializer_list<int> values)
{
    juce::MemoryBlock data;

    for (auto value : values)
    {
        const auto byte = (juce::uint8) value;
        data.append (&byte, 1);
    }

    return juce::MidiMessage (data.getData(), (int) data.getSize());
}

inline MscInfo makeMsc (int deviceId, int format, int command,
                        const char* number = "", const char* list = "", const char* path = "")
{
    MscInfo msc;
    msc.deviceId = deviceId;
    msc.commandFormat = format;
    msc.command = command;
    msc.cueNumber = number;
    msc.cueList = list;
    msc.cuePath = path;
    return msc;
}

/** Counts the repaint requests of the component it is attached to, without a display. */
class RepaintCounter final : public juce::CachedComponentImage
{
public:
    static RepaintCounter& attachTo (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        component.setVisible (true);
        component.setCachedComponentImage (counter); // the component owns it
        counter->count = 0;                           // attaching repaints once
        return *counter;
    }

    int count = 0;

    void paint (juce::Graphics&) override                        {}
    bool invalidateAll() override                                { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override       { ++count; return false; }
    void releaseResources() override                             {}
};
