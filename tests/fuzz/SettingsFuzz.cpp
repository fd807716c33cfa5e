// libFuzzer target: any bytes as the settings file. Whatever it holds, reading it gives
// a window of at least 1 x 1 pixels that overlaps a display, and saving it again works.
#include "WindowSettings.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file = juce::File::createTempFile (".xml");
    file.replaceWithData (data, size);

    auto settings = WindowSettings::open (file);
    const auto bounds = WindowSettings::readBounds (*settings);

    if (bounds.getWidth() < 1 || bounds.getHeight() < 1)
        __builtin_trap();

    const juce::Array<juce::Rectangle<int>> displays { juce::Rectangle<int> (0, 0, 1920, 1080) };

    if (! WindowSettings::keepOnDisplays (bounds, displays).intersects (displays.getFirst()))
        __builtin_trap();

    WindowSettings::writeBounds (*settings, bounds.translated (1, 1));

    if (settings->needsToBeSaved())
        __builtin_trap();

    return 0;
}
