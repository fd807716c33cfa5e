// libFuzzer target: any bytes as the settings file. Whatever it holds, reading it gives
// a window of at least 1 x 1 pixels that, fitted to the displays, lies wholly on one of
// them, title bar included, unless it fitted and overlapped one as saved; and saving it
// again works.
#include "WindowSettings.h"

#include <juce_events/juce_events.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As in the program, the settings live on the message thread, where their save timer can run.
    static const auto* messageManager = juce::MessageManager::getInstance();
    static const auto file = juce::File::createTempFile (".xml");
    juce::ignoreUnused (messageManager);
    file.replaceWithData (data, size);

    auto settings = WindowSettings::open (file);
    const auto bounds = WindowSettings::readBounds (*settings);

    if (bounds.getWidth() < 1 || bounds.getHeight() < 1)
        __builtin_trap();

    const juce::Array<juce::Rectangle<int>> displays { juce::Rectangle<int> (0, 0, 1920, 1080), juce::Rectangle<int> (1920, 0, 1280, 800) };
    const juce::BorderSize<int> frame (24, 1, 1, 1);
    const auto fitted = WindowSettings::fitOnDisplays (bounds, displays, frame);
    const auto window = frame.addedTo (fitted);

    const auto onOneDisplay = std::any_of (displays.begin(), displays.end(),
                                           [&] (auto area) { return area.contains (window); });

    if (fitted != bounds && ! onOneDisplay)
        __builtin_trap();

    if (fitted == bounds && ! onOneDisplay
          && ! std::any_of (displays.begin(), displays.end(), [&] (auto area) { return area.intersects (window); }))
        __builtin_trap();

    WindowSettings::writeBounds (*settings, bounds.translated (1, 1));

    if (settings->needsToBeSaved())
        __builtin_trap();

    return 0;
}
