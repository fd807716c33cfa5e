#include "ScaledLogo.h"

const juce::Image& ScaledLogo::getImage (const juce::Image& logo, juce::Rectangle<int> box, float physicalScale)
{
    const auto width = juce::roundToInt ((float) box.getWidth() * physicalScale);
    const auto height = juce::roundToInt ((float) box.getHeight() * physicalScale);

    if (! logo.isValid() || width < 1 || height < 1)
    {
        original = {};
        scaled = {};
        return scaled;
    }

    if (logo != original || scaled.getWidth() != width || scaled.getHeight() != height)
    {
        // The box's origin is a whole pixel, so drawing here resamples exactly as
        // drawing in place would, and the frame then draws this image unscaled.
        original = logo;
        scaled = juce::Image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (scaled);
        g.setColour (juce::Colours::black);
        g.drawImage (original, scaled.getBounds().toFloat(), juce::RectanglePlacement::centred, false);
    }

    return scaled;
}
