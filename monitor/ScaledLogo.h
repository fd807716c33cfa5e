#pragma once

#include "MonitorView.h"

/** The logo drawn ahead at the size its box has on the screen.

    Drawn from the 300 x 97 original, the logo would be resampled in every frame of a
    flash. Drawn once, in physical pixels, into an image that covers its box to whole
    pixels, a frame only copies it into place, and the pixels are the same.
*/
class ScaledLogo
{
public:
    /** The logo as it is drawn into box, given how many physical pixels a logical one
        has. The image is made again only when the logo, the box's size, the scale or
        the box's offset from whole physical pixels changes; it is invalid when the
        logo is, or when the box is empty. */
    const PlacedImage& get (const juce::Image& logo, juce::Rectangle<int> box, float physicalScale);

private:
    juce::Image original;
    juce::Rectangle<float> drawnArea;   // the box in physical pixels, moved to the image's origin
    float drawnScale = 0.0f;
    PlacedImage placed;
};
