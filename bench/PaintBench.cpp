// One frame of the monitor at three sizes and three points of the flash (k = 24 solid,
// k = 10 fading, k = 0 plain), drawn by JUCE's software renderer, beside the same frame
// with the background and flash drawn as two full-window fills and the logo resampled in
// every frame, and beside one fill of the whole frame, the least any frame costs. Frames
// are ARGB images, as JUCE's window on X11 paints into.
#include "MonitorView.h"
#include "ScaledLogo.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

namespace
{
    MscInfo makeGo()
    {
        MscInfo msc;
        msc.deviceId = 1;
        msc.commandFormat = 0x01;
        msc.command = 0x01;
        msc.cueNumber = "1.5";
        msc.cueList = "2";
        return msc;
    }

    void paint (benchmark::State& state)
    {
        const auto w = (int) state.range (0), h = (int) state.range (1), k = (int) state.range (2);
        const auto original = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
        const auto msc = makeGo();
        juce::Image frame (juce::Image::ARGB, w, h, false);

        // The monitor scales its logo when the window's size changes, not in every frame.
        ScaledLogo scaledLogo;
        const auto logo = scaledLogo.get (original, MonitorLayout (w, h).logoBox, 1.0f);

        for (auto _ : state)
        {
            juce::Graphics g (frame);
            paintMonitor (g, w, h, msc, k, true, logo);
        }
    }

    void paintTwoFills (benchmark::State& state)
    {
        const auto w = (int) state.range (0), h = (int) state.range (1), k = (int) state.range (2);
        const auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
        const MonitorLayout layout (w, h);
        juce::Image frame (juce::Image::ARGB, w, h, false);

        for (auto _ : state)
        {
            juce::Graphics g (frame);
            g.fillAll (juce::Colour (0xff1c1c1c));
            g.setColour (juce::Colours::black);
            g.drawImage (logo, layout.logoBox.toFloat(), juce::RectanglePlacement::centred, false);

            if (k > 0)
                g.fillAll (getFlashColour (k));
        }
    }

    // JUCE fills ARGB pixels one at a time, so at 3840 x 2160 this alone is most of a frame.
    void oneFill (benchmark::State& state)
    {
        const auto w = (int) state.range (0), h = (int) state.range (1);
        juce::Image frame (juce::Image::ARGB, w, h, false);

        for (auto _ : state)
        {
            juce::Graphics g (frame);
            g.fillAll (juce::Colour (0xff1c1c1c));
        }
    }

    void sizesAndTicks (benchmark::internal::Benchmark* b)
    {
        for (auto [w, h] : { std::pair<int, int> (500, 300), { 1920, 1080 }, { 3840, 2160 } })
            for (auto k : { 0, 10, 24 })
                b->Args ({ w, h, k });
    }
}

BENCHMARK (paint)->Name ("paint/frame")->Apply (sizesAndTicks)->Unit (benchmark::kMillisecond);
BENCHMARK (oneFill)->Name ("paint/one fill")->Args ({ 500, 300 })->Args ({ 1920, 1080 })->Args ({ 3840, 2160 })->Unit (benchmark::kMillisecond);
BENCHMARK (paintTwoFills)->Name ("paint/background as two fills")->Apply (sizesAndTicks)->Unit (benchmark::kMillisecond);
