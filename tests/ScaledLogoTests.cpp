#include "MonitorView.h"
#include "ScaledLogo.h"
#include "TestHelpers.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

namespace
{
    juce::Image loadLogo()
    {
        return juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
    }

    // A frame as the window paints it, scale physical pixels to a logical one.
    juce::Image renderFrame (int w, int h, int k, float scale, const PlacedImage& logoToDraw)
    {
        juce::Image frame (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale), true);
        juce::Graphics g (frame);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintMonitor (g, w, h, makeMsc (1, 0x01, 0x01, "1.5", "2"), k, true, logoToDraw);
        return frame;
    }
}

// The resampler works out its sample positions in float from the frame's origin, so a
// box far from it may now and then round a pixel one step the other way. At scales such
// as 1.25 the box starts part of the way into a physical pixel: the copy must keep that.
TEST (ScaledLogo, FrameIsTheSameAsWithTheOriginalLogo)
{
    const auto logo = loadLogo();
    ASSERT_TRUE (logo.isValid());

    struct Case { int w, h; float scale; };

    for (const auto c : { Case { 500, 300, 1.0f }, Case { 961, 541, 1.0f }, Case { 1920, 1080, 1.0f },
                          Case { 137, 90, 1.0f }, Case { 500, 300, 2.0f },
                          Case { 600, 400, 1.0f }, Case { 600, 400, 1.25f }, Case { 600, 400, 1.5f },
                          Case { 600, 400, 1.75f }, Case { 600, 400, 2.0f }, Case { 961, 541, 1.25f } })
    {
        ScaledLogo scaledLogo;
        const auto& scaled = scaledLogo.get (logo, MonitorLayout (c.w, c.h).logoBox, c.scale);

        for (auto k : { 0, 10, 25 })
        {
            const auto expected = renderFrame (c.w, c.h, k, c.scale, placeLogo (logo, MonitorLayout (c.w, c.h).logoBox));
            const auto actual = renderFrame (c.w, c.h, k, c.scale, scaled);
            EXPECT_LE (getLargestDifference (actual, expected), 1) << c.w << " x " << c.h << " at scale " << c.scale << ", k = " << k;
        }
    }
}

TEST (ScaledLogo, IsMadeAgainOnlyWhenItWouldLookDifferent)
{
    const auto logo = loadLogo();
    ScaledLogo scaledLogo;
    const juce::Rectangle<int> box (464, 370, 136, 26);

    const auto first = scaledLogo.get (logo, box, 1.0f).image;
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (136, 26));

    // Moving the box by whole physical pixels keeps the image; a new size or a new logo makes another.
    EXPECT_EQ (scaledLogo.get (logo, box.withPosition (10, 10), 1.0f).image, first);

    const auto larger = scaledLogo.get (logo, box.withHeight (52), 1.0f).image;
    EXPECT_NE (larger, first);
    EXPECT_EQ (larger.getBounds(), juce::Rectangle<int> (136, 52));

    EXPECT_EQ (scaledLogo.get (logo, box, 2.0f).image.getBounds(), juce::Rectangle<int> (272, 52));

    const auto forLogo = scaledLogo.get (logo, box, 2.0f).image;
    EXPECT_NE (scaledLogo.get (logo.createCopy(), box, 2.0f).image, forLogo);

    // At 1.25 a box at 464 starts at 580 physical pixels, one at 463 a quarter into 578.
    const auto atQuarter = scaledLogo.get (logo, box.withX (463), 1.25f).image;
    EXPECT_EQ (atQuarter.getBounds(), juce::Rectangle<int> (171, 33));
    EXPECT_EQ (scaledLogo.get (logo, box.withX (467), 1.25f).image, atQuarter);
    EXPECT_NE (scaledLogo.get (logo, box.withX (464), 1.25f).image, atQuarter);
}

TEST (ScaledLogo, NothingToDrawForAnEmptyBoxOrNoLogo)
{
    const auto logo = loadLogo();
    ScaledLogo scaledLogo;
    EXPECT_FALSE (scaledLogo.get (logo, { 10, 10, 0, 26 }, 1.0f).image.isValid());
    EXPECT_FALSE (scaledLogo.get (logo, { 10, 10, 136, 0 }, 1.0f).image.isValid());
    EXPECT_FALSE (scaledLogo.get ({}, { 10, 10, 136, 26 }, 1.0f).image.isValid());
    EXPECT_TRUE (scaledLogo.get (logo, { 10, 10, 136, 26 }, 1.0f).image.isValid());
}
