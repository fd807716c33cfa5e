#include "ScaledLogo.h"

const PlacedImage& ScaledLogo::get (const juce::Image& logo, juce::Rectangle<int> box, float physicalScale)
{
    if (! logo.isValid() || box.isEmpty())
    {
        original = {};
        placed = {};
        return placed;
    }

    // At scales such as 1.25 the box starts part of the way into a physical pixel, and
    // the logo is resampled from there; the image keeps that offset.
    const auto physicalBox = box.toFloat() * physicalScale;
    const auto pixels = physicalBox.getSmallestIntegerContainer();
    const auto area = physicalBox - pixels.getPosition().toFloat();

    if (logo != original || area != drawnArea || physicalScale != drawnScale)
    {
        original = logo;
        drawnArea = area;
        drawnScale = physicalScale;

        // Drawn exactly as a frame would draw the original, moved to the image's origin.
        placed.image = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        juce::Graphics g (placed.image);
        g.addTransform (juce::AffineTransform::scale (physicalScale)
                            .translated ((float) -pixels.getX(), (float) -pixels.getY()));
        g.setColour (juce::Colours::black);
        g.drawImageTransformed (original, placeLogo (original, box).transform, false);
    }

    // One image pixel on one physical pixel, so the renderer copies it as it is.
    placed.transform = juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                           .scaled (1.0f / physicalScale);
    return placed;
}
