#pragma once

#include "MscInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <thread>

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

/** The largest difference between two images of the same size and format, in any byte. */
inline int getLargestDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int largest = 0;

    for (int y = 0; y < da.height; ++y)
        for (int x = 0; x < da.width * da.pixelStride; ++x)
            largest = std::max (largest, std::abs ((int) da.getLinePointer (y)[x] - (int) db.getLinePointer (y)[x]));

    return largest;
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

/** Waits up to 10 s for condition to hold, looking every 10 ms; says whether it did. */
inline bool waitUntil (std::function<bool()> condition)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return condition();
}
