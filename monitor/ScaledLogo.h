#pragma once

#include <juce_graphics/juce_graphics.h>

/** The logo drawn ahead at the size its box has on the screen.

    Drawn from the 300 x 97 original, the logo would be resampled in every frame of a
    flash; drawn once at the size of its box, a frame only composites it, and the
    pixels are the same.
*/
class ScaledLogo
{
public:
    /** The logo centred in an image of the box's size in physical pixels, given how many
        of those a logical pixel has. Made again only when the logo or that size
        changes; invalid when the logo is, or when the box is empty. */
    const juce::Image& getImage (const juce::Image& logo, juce::Rectangle<int> box, float physicalScale);

private:
    juce::Image original;
    juce::Image scaled;
};
