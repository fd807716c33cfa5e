/*
 * Paints the monitor's picture into images in memory and checks where and in which colours things
 * appear. The pixel tests call render, which runs paintMonitor, and then findPixels, which gives
 * the bounds of the pixels that a colour test accepts. Positions are compared with a few pixels of
 * tolerance, since glyphs don't fill their boxes exactly. The tests of the notes paint through a
 * GlyphRecorder as well, to get the text of each line and its bounds.
 */
#include "MonitorView.h"
#include "DrawnText.h"
#include "TestHelpers.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace
{
    // Written out rather than taken from the view. Many comparisons with them are exact, so they
    // must match the view's colours to the last bit.
    const juce::Colour background (0xff1c1c1c);
    const juce::Colour green (0xff00ff3e);

    // Codes without a name, so that only the texts under test are drawn.
    constexpr int unnamedFormat = 0x02, unnamedCommand = 0x0c;

    // Plain red is accepted by isRed but by neither isBright nor isGreenish, so the logo, the text
    // and the flash can be found separately in one picture.
    juce::Image solidLogo()
    {
        // The false leaves the pixels uninitialised; the clear that follows sets all of them.
        juce::Image logo (juce::Image::ARGB, 300, 97, false);
        logo.clear (logo.getBounds(), juce::Colours::red);
        return logo;
    }

    // Places the logo in the box of a layout of the same size, as the picture needs it. Without a
    // logo argument an invalid image is passed, and no logo is drawn.
    juce::Image render (int w, int h, const MscInfo& msc, int k, bool seen, const juce::Image& logo = {})
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics g (image);
        paintMonitor (g, w, h, msc, k, seen, placeLogo (logo, MonitorLayout (w, h).logoBox));
        return image;
    }

    // The picture before any message: an empty message, no flash and seen set to false.
    juce::Image renderWaiting (int w, int h, const juce::Image& logo = {})
    {
        return render (w, h, {}, 0, false, logo);
    }

    // The smallest rectangle holding every pixel of area that matches.
    juce::Rectangle<int> findPixels (const juce::Image& image, juce::Rectangle<int> area,
                                     std::function<bool (juce::Colour)> matches)
    {
        // The bounds start inside out, so the first match sets all four of them. left keeps
        // INT_MAX only when nothing matched.
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        // Cut to the image, so that an area reaching over its edge reads no pixels outside.
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                if (matches (image.getPixelAt (x, y)))
                {
                    left = std::min (left, x);
                    // One past the pixel, since right and bottom are exclusive: a single match at
                    // (5, 7) gives left 5, top 7, right 6, bottom 8, which is 1 x 1.
                    right = std::max (right, x + 1);
                    top = std::min (top, y);
                    bottom = std::max (bottom, y + 1);
                }
            }
        }

        // Without a match the result is an empty rectangle, which callers test with isEmpty. The
        // start values can't be used for one, as their difference would overflow.
        return left == INT_MAX ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);
    }

    // Finds white or light text. The background's channels are 28 and the flash has no red, so
    // neither is taken for text.
    bool isBright (juce::Colour c)      { return c.getRed() > 128 && c.getGreen() > 128 && c.getBlue() > 128; }
    bool isRed (juce::Colour c)         { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60; }
    // Greys have equal channels and never pass; the margin of 10 keeps slight rounding from
    // counting as green.
    bool isGreenish (juce::Colour c)    { return c.getGreen() > c.getRed() + 10; }

    juce::Colour blendOverBackground (juce::Colour overlay)
    {
        return background.overlaidWith (overlay);
    }

    // Compares red, green and blue but not alpha, each within the tolerance, and prints both whole
    // colours on a failure.
    void expectNear (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toString() << " vs " << expected.toString();
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toString() << " vs " << expected.toString();
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toString() << " vs " << expected.toString();
    }
}

TEST (MonitorLayout, ScalesWithTheComponent)
{
    struct Case { int w, h; juce::Rectangle<int> logoBox, topStrip, secondRow; };

    // At 600 x 400 the logo box ends at 464 + 136 = 600, the right edge, and at 370 + 26 = 396, 4
    // above the bottom. Each row is a tenth of the height, 40, so the second begins at 10 + 40 =
    // 50. At a width of 8 the rows get the negative width -10, which is expected and not raised to
    // 0.
    const Case cases[] =
    {
        { 600, 400, { 464, 370, 136, 26 }, { 10, 10, 580, 40 }, { 10, 50, 580, 40 } },
        { 500, 300, { 386, 276, 114, 20 }, { 10, 10, 480, 30 }, { 10, 40, 480, 30 } },
        { 8, 300,   { 6, 276, 2, 20 },     { 10, 10, -10, 30 }, { 10, 40, -10, 30 } }
    };

    for (const auto& c : cases)
    {
        const MonitorLayout layout (c.w, c.h);
        EXPECT_EQ (layout.logoBox, c.logoBox) << c.w;
        EXPECT_EQ (layout.topStrip, c.topStrip) << c.w;
        EXPECT_EQ (layout.secondRow, c.secondRow) << c.w;
    }
}

TEST (MonitorView, FlashAndTextColoursFollowTheCountdown)
{
    struct Case { int k; juce::uint8 flashAlpha; juce::uint8 textGrey; };

    // The flash is solid for k from 25 down to 20 and then fades, to alpha 127 at 10 and 0 at 0.
    // Over the same steps the text goes from the dark grey 55 to white. The values are compared
    // exactly, so a change in rounding shows.
    const Case cases[] =
    {
        { 25, 255, 55 }, { 24, 255, 57 }, { 21, 255, 63 }, { 20, 255, 66 }, { 19, 243, 68 },
        { 10, 127, 105 }, { 7, 89, 127 }, { 1, 12, 223 }, { 0, 0, 255 }
    };

    for (const auto& c : cases)
    {
        const auto flash = getFlashColour (c.k);
        EXPECT_EQ (flash.getAlpha(), c.flashAlpha) << c.k;

        // At k = 0 the flash is fully transparent, so its colour has no effect and only the alpha
        // is checked.
        if (c.k > 0)
        {
            // Setting the alpha back to 255 removes the fading and leaves the colour itself to be
            // compared.
            EXPECT_EQ (flash.withAlpha ((juce::uint8) 255), green) << c.k;
        }

        EXPECT_EQ (getTextColour (c.k), juce::Colour (c.textGrey, c.textGrey, c.textGrey)) << c.k;
    }
}

TEST (MonitorView, WaitingPictureAt600x400)
{
    const auto image = renderWaiting (600, 400, solidLogo());

    // Points beside the text and the logo; (460, 380) is just left of the logo box, which starts
    // at 464.
    for (auto corner : { juce::Point<int> (0, 0), { 599, 0 }, { 0, 399 }, { 300, 100 }, { 460, 380 } })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y), background) << corner.toString();

    // A 300 x 97 logo scaled by 26/97 and centred in the box (464, 370, 136, 26).
    const auto logo = findPixels (image, image.getBounds(), isRed);
    // 300 * 26 / 97 is about 80.4 wide, centred on 464 + 68 = 532: from 491.8 to 572.2.
    EXPECT_NEAR (logo.getX(), 492, 1);
    EXPECT_NEAR (logo.getRight(), 572, 1);
    EXPECT_EQ (logo.getY(), 370);
    EXPECT_EQ (logo.getBottom(), 396);

    const auto text = findPixels (image, image.getBounds(), isBright);
    EXPECT_NEAR (text.getCentreX(), 300, 3);
    EXPECT_NEAR (text.getCentreY(), 200, 6);
    // The type is 40 high, a tenth of the window, and its visible part must be smaller than that
    // but not by much.
    EXPECT_GT (text.getHeight(), 24);
    EXPECT_LE (text.getHeight(), 40);
    EXPECT_LT (text.getWidth(), 580);

    EXPECT_TRUE (findPixels (image, image.getBounds(), isGreenish).isEmpty());
}

TEST (MonitorView, WaitingPictureAt500x300)
{
    const auto image = renderWaiting (500, 300, solidLogo());

    const auto logo = findPixels (image, image.getBounds(), isRed);
    // 300 * 20 / 97 is about 61.9 wide, centred on 386 + 57 = 443: from 412.1 to 473.9.
    EXPECT_NEAR (logo.getX(), 412, 1);
    EXPECT_NEAR (logo.getRight(), 474, 1);
    EXPECT_EQ (logo.getY(), 276);
    EXPECT_EQ (logo.getBottom(), 296);

    // Font height H / 10: three quarters of the text at 600 x 400.
    const auto text = findPixels (image, image.getBounds(), isBright);
    const auto larger = findPixels (renderWaiting (600, 400), { 0, 0, 600, 400 }, isBright);
    EXPECT_NEAR (text.getCentreX(), 250, 3);
    EXPECT_NEAR (text.getCentreY(), 150, 5);
    EXPECT_NEAR (text.getWidth(), larger.getWidth() * 0.75, 4);
}

// An invalid image stands for the failed logo. The rest must be painted without it, leaving every
// pixel of the logo box in the background's colour.
TEST (MonitorView, ALogoThatDidNotDecodeIsLeftOut)
{
    const auto image = renderWaiting (600, 400, juce::Image());
    EXPECT_TRUE (findPixels (image, MonitorLayout (600, 400).logoBox, [] (auto c) { return c != background; }).isEmpty());
}

TEST (MonitorView, FlashCoversThePictureThenFades)
{
    // Down to 20 the flash is opaque and nothing of the background shows. Below that, the expected
    // colour is the flash at its alpha laid over the background.
    const std::pair<int, juce::Colour> cases[] =
    {
        { 24, green },
        { 20, green },
        { 19, blendOverBackground (green.withAlpha ((juce::uint8) 243)) },
        { 10, blendOverBackground (green.withAlpha ((juce::uint8) 127)) },
        { 1,  blendOverBackground (green.withAlpha ((juce::uint8) 12)) },
        { 0,  background }
    };

    for (const auto& [k, expected] : cases)
    {
        const auto image = render (600, 400, makeMsc (1, 0x01, 0x01, "1.5", "2"), k, true, solidLogo());

        // Two opposite corners and a point below the cue number, none of them on text or logo. The
        // tolerance of 1 allows for rounding in the blending.
        for (auto point : { juce::Point<int> (0, 0), { 599, 399 }, { 300, 340 } })
            expectNear (image.getPixelAt (point.x, point.y), expected, 1);

        // The flash lies over the logo too, hiding it while solid.
        const auto logoPixel = image.getPixelAt (530, 383);

        // The pixel at (530, 383) is well inside the logo. An opaque flash has to replace it
        // exactly; from 19 down the red shows through, mixed with the flash.
        if (k >= 20)
        {
            EXPECT_EQ (logoPixel, green) << k;
        }
        else
        {
            expectNear (logoPixel, juce::Colours::red.overlaidWith (getFlashColour (k)), 1);
        }
    }
}

TEST (MonitorView, TextDarkensWithTheFlashAndBrightensToWhite)
{
    // The greys are those that getTextColour must give for the same k in the test of the
    // countdown.
    const std::pair<int, int> cases[] = { { 24, 57 }, { 20, 66 }, { 7, 127 }, { 1, 223 } };

    for (const auto& [k, grey] : cases)
    {
        const auto image = render (600, 400, makeMsc (1, 0x01, 0x01, "1.5", "2"), k, true);
        int brightest = 0, exact = 0;

        // Under the green, fully covered text pixels are grey; partly covered ones
        // are tinted, or darker.
        for (int y = 0; y < 100; ++y)
        {
            for (int x = 0; x < 600; ++x)
            {
                const auto c = image.getPixelAt (x, y);

                // Equal channels mean no green tint, which singles out the pixels wholly covered
                // by text while the flash is on.
                if (c.getRed() == c.getGreen() && c.getGreen() == c.getBlue())
                {
                    brightest = std::max (brightest, (int) c.getRed());
                    exact += c.getRed() == grey ? 1 : 0;
                }
            }
        }

        // The brightest untinted pixel has exactly the text's grey, so no text is lighter than it
        // should be. The count below makes sure that this isn't one stray pixel.
        EXPECT_EQ (brightest, grey) << k;
        EXPECT_GT (exact, 20) << k;
    }

    // At k = 0 the flash is over: the text must reach pure white, and no green may remain
    // anywhere.
    const auto settled = render (600, 400, makeMsc (1, 0x01, 0x01, "1.5", "2"), 0, true);
    EXPECT_EQ (findPixels (settled, { 0, 0, 600, 100 }, [] (auto c) { return c == juce::Colours::white; }).isEmpty(), false);
    EXPECT_TRUE (findPixels (settled, settled.getBounds(), isGreenish).isEmpty());
}

TEST (MonitorView, TopStripHoldsIdFormatAndCommand)
{
    // Codes without names leave the format and command texts out, so the bright pixels in the
    // whole picture belong to the ID.
    const auto idOnly = render (600, 400, makeMsc (1, unnamedFormat, unnamedCommand), 0, true);
    const auto id = findPixels (idOnly, idOnly.getBounds(), isBright);
    EXPECT_NEAR (id.getX(), 12, 3);
    EXPECT_NEAR (id.getCentreY(), 30, 4);
    // The ID stays in the left third, so the searches from x = 200 and x = 400 below can't pick it
    // up.
    EXPECT_LT (id.getRight(), 200);

    const auto withNames = render (600, 400, makeMsc (1, 0x01, 0x01), 0, true);
    const auto format = findPixels (withNames, { 400, 0, 200, 100 }, isBright);
    // The strip spans x from 10 to 590 and y from 10 to 50, hence a right edge near 589 and a
    // centre near 30.
    EXPECT_NEAR (format.getRight(), 589, 3);
    EXPECT_NEAR (format.getCentreY(), 30, 5);
    EXPECT_NEAR (format.getHeight(), id.getHeight() + 6, 4); // "Lighting" has a descender

    const auto command = findPixels (withNames, { 200, 0, 200, 100 }, isBright);
    EXPECT_NEAR (command.getCentreX(), 300, 3);
    EXPECT_NEAR (command.getCentreY(), 30, 5);
    EXPECT_GT (command.getHeight(), id.getHeight()); // 0.12 H against 0.09 H
}

TEST (MonitorView, SecondRowHoldsListAndPath)
{
    // The list is \"2\" and the path \"3\", with no cue number. Their row runs from y = 50 to 90,
    // so both centres lie near 70.
    const auto both = render (600, 400, makeMsc (1, unnamedFormat, unnamedCommand, "", "2", "3"), 0, true);
    const auto list = findPixels (both, { 0, 50, 300, 50 }, isBright);
    const auto path = findPixels (both, { 300, 50, 300, 50 }, isBright);
    EXPECT_NEAR (list.getX(), 12, 3);
    EXPECT_NEAR (list.getCentreY(), 70, 5);
    EXPECT_NEAR (path.getRight(), 589, 3);
    EXPECT_NEAR (path.getCentreY(), 70, 5);

    // A missing list must not make the path move over: it stays at the right and the left half is
    // empty.
    const auto pathOnly = render (600, 400, makeMsc (1, unnamedFormat, unnamedCommand, "", "", "3"), 0, true);
    EXPECT_TRUE (findPixels (pathOnly, { 0, 50, 300, 50 }, isBright).isEmpty());
    EXPECT_FALSE (findPixels (pathOnly, { 300, 50, 300, 50 }, isBright).isEmpty());

    const auto neither = render (600, 400, makeMsc (1, unnamedFormat, unnamedCommand), 0, true);
    EXPECT_TRUE (findPixels (neither, { 0, 50, 600, 50 }, isBright).isEmpty());
}

TEST (MonitorView, CueNumberFillsTheMiddle)
{
    const auto image = render (600, 400, makeMsc (1, unnamedFormat, unnamedCommand, "1.5"), 0, true);
    // The search starts at y = 100, below both rows of small text, so it can find only the number.
    const auto number = findPixels (image, { 0, 100, 600, 300 }, isBright);
    EXPECT_NEAR (number.getCentreX(), 300, 4);
    EXPECT_NEAR (number.getCentreY(), 200, 8);
    EXPECT_GT (number.getHeight(), 120); // type half as tall as the window
    EXPECT_LT (number.getHeight(), 200);

    const auto none = render (600, 400, makeMsc (1, unnamedFormat, unnamedCommand), 0, true);
    EXPECT_TRUE (findPixels (none, { 0, 100, 600, 300 }, isBright).isEmpty());
}

TEST (MonitorView, ATooLongPathEndsInAnEllipsis)
{
    // 100 digits, far more than fit into the 580 pixels of the row at this size.
    const auto longPath = juce::String::repeatedString ("1234567890", 10);
    const auto image = render (600, 400, makeMsc (1, unnamedFormat, unnamedCommand, "", "", longPath.toRawUTF8()), 0, true);
    const auto row = juce::Rectangle<int> (0, 50, 600, 50);

    const auto path = findPixels (image, row, isBright);
    // The text must be cut within the row's margins, 10 and 590, rather than run over them.
    EXPECT_GE (path.getX(), 10);
    EXPECT_LE (path.getRight(), 590);

    // The last glyph is three dots on the baseline, far lower than a digit.
    const auto digits = findPixels (image, row.withWidth (100).withX (path.getX()), isBright);
    // The last 8 pixels of the text, meant to hold nothing but dots. A digit reaching into them
    // would make this as tall as the digits at the start.
    const auto tail = findPixels (image, row.withX (path.getRight() - 8).withWidth (8), isBright);
    EXPECT_LT (tail.getHeight(), digits.getHeight() / 3);
    EXPECT_NEAR (tail.getBottom(), digits.getBottom(), 2);
}

TEST (MonitorView, ANarrowComponentDrawsNoStripText)
{
    // At this width the rows are narrower than nothing. They would end at 10 + 30 + 30 = 70, so
    // the area searched covers both.
    const auto image = render (8, 300, makeMsc (1, 0x01, 0x01, "1", "2", "3"), 0, true);
    EXPECT_TRUE (findPixels (image, { 0, 0, 8, 70 }, isBright).isEmpty());
}

// The background, logo and flash are drawn with one blended fill and the flash over the
// logo box alone; the picture must stay what two full fills would draw.
TEST (MonitorView, OneBlendedFillDrawsWhatTwoFillsWould)
{
    const auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
    // Without a valid logo both ways would draw none, and the comparison would say nothing about
    // it.
    ASSERT_TRUE (logo.isValid());

    // The window paints into ARGB images; RGB is checked too.
    for (auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        for (auto [w, h] : { std::pair<int, int> (500, 300), std::pair<int, int> (960, 540) })
        {
            const MonitorLayout layout (w, h);

            // Every step from no flash to the solid one, since the blending differs for each
            // alpha.
            for (int k = 0; k <= 25; ++k)
            {
                juce::Image expected (format, w, h, true);
                {
                    juce::Graphics g (expected);
                    g.fillAll (background);
                    // drawImage takes its opacity from the current colour; an opaque one makes
                    // sure that the logo is drawn at full strength.
                    g.setColour (juce::Colours::black);
                    g.drawImage (logo, layout.logoBox.toFloat(), juce::RectanglePlacement::centred, false);

                    if (k > 0)
                        g.fillAll (getFlashColour (k));
                }

                juce::Image actual (format, w, h, true);
                {
                    juce::Graphics g (actual);
                    paintBackground (g, layout, k, placeLogo (logo, layout.logoBox));
                }

                // One level of difference is allowed, because blending once and blending twice
                // round differently.
                EXPECT_LE (getLargestDifference (actual, expected), 1) << w << " x " << h << " at k = " << k << (format == juce::Image::RGB ? " in RGB" : " in ARGB");
            }
        }
    }
}

namespace
{
    // The same painting in two forms: its pixels, and its lines of text with their bounds.
    struct DrawnPicture
    {
        juce::Image image;
        std::vector<DrawnLine> lines;
    };

    // The message is always passed, even with seen false, so the waiting pictures also show that
    // it is ignored until then. No logo is given and k is 0, which leaves only text on the
    // background.
    DrawnPicture renderWithNotes (int w, int h, const juce::StringArray& notes, bool seen = false)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        // Collects the glyphs while the image is painted as usual. The Graphics that uses it is in
        // an inner block and is finished before the glyphs are read.
        GlyphRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            paintMonitor (g, w, h, makeMsc (1, 0x01, 0x01, "1.5", "2"), 0, seen, {}, notes);
        }
        return { image, readDrawnLines (recorder.glyphs) };
    }

    // The recorded lines come without spaces, so the texts expected for them have to lose theirs
    // as well.
    juce::String withoutSpaces (const juce::String& text)
    {
        return text.removeCharacters (" ");
    }

    const juce::StringArray setupNotes { "web view on http://10.0.0.20:8080/",
                                         "MSC over Ethernet on UDP port 6004",
                                         "options.ini line 3: unknown option \"wbe\"" };
}

TEST (MonitorView, TheWaitingPictureListsItsNotesBelowTheWaitingLine)
{
    for (auto [w, h] : { std::pair<int, int> (500, 300), std::pair<int, int> (1920, 1080) })
    {
        const auto picture = renderWithNotes (w, h, setupNotes);
        const MonitorLayout layout (w, h);

        // The waiting line and the three notes. Any text of the message would raise the count, and
        // fewer lines would make the accesses below invalid.
        ASSERT_EQ (picture.lines.size(), 4u) << w;
        EXPECT_EQ (picture.lines[0].text, "Waitingformidimessages");

        for (int i = 0; i < setupNotes.size(); ++i)
        {
            const auto& line = picture.lines[(size_t) i + 1];
            EXPECT_EQ (line.text, withoutSpaces (setupNotes[i])) << w;

            // Smaller than the waiting line, wholly below it and above the logo, and inside the window.
            EXPECT_LT (line.bounds.getHeight(), picture.lines[0].bounds.getHeight() * 0.75f);
            EXPECT_GE (line.bounds.getY(), picture.lines[0].bounds.getBottom()) << i;
            EXPECT_LE (line.bounds.getBottom(), (float) layout.logoBox.getY()) << i;
            EXPECT_GE (line.bounds.getX(), 10.0f);
            EXPECT_LE (line.bounds.getRight(), (float) w - 10.0f);

            // Real pixels where the text says.
            EXPECT_FALSE (findPixels (picture.image, line.bounds.getSmallestIntegerContainer(),
                                      [] (juce::Colour c) { return c.getBrightness() > 0.4f; }).isEmpty()) << i;
        }
    }
}

TEST (MonitorView, NotesFitASmallWindowAndLongOnesEndInAnEllipsis)
{
    juce::StringArray notes;

    // Eight notes, each too long for the widest window tried here, so every line drawn has to be
    // cut. The number in the address makes them differ.
    for (int i = 0; i < 8; ++i)
        notes.add ("web view on http://192.168.100." + juce::String (100 + i) + ":8080/ and a good deal more to read than a window of the monitor's first size can hold");

    for (auto [w, h] : { std::pair<int, int> (200, 120), std::pair<int, int> (320, 180), std::pair<int, int> (500, 300) })
    {
        const auto picture = renderWithNotes (w, h, notes);
        const MonitorLayout layout (w, h);
        // Only the waiting line is certain. How many notes fit depends on the window, and the loop
        // from 1 checks whichever were drawn.
        ASSERT_GE (picture.lines.size(), 1u);

        for (size_t i = 1; i < picture.lines.size(); ++i)
        {
            const auto& line = picture.lines[i];
            EXPECT_GE (line.bounds.getY(), picture.lines[0].bounds.getBottom()) << w << " line " << i;
            EXPECT_LE (line.bounds.getBottom(), (float) layout.logoBox.getY()) << w << " line " << i;
            // Lines must not overlap; half a pixel is allowed for fractional bounds.
            EXPECT_GE (line.bounds.getY(), picture.lines[i - 1].bounds.getBottom() - 0.5f) << w << " line " << i;
            EXPECT_LE (line.bounds.getRight(), (float) w) << w << " line " << i;
            // Either three dots or the single ellipsis character will do.
            EXPECT_TRUE (line.text.endsWith ("...") || line.text.endsWith (juce::String::charToString (0x2026))) << line.text;
            // Each line is the beginning of a note, so a long one is cut and never continued on
            // the next line.
            EXPECT_TRUE (line.text.startsWith ("webview")) << line.text;
        }
    }

    // At the default size several of them are listed.
    EXPECT_GE (renderWithNotes (500, 300, notes).lines.size(), 5u);
}

TEST (MonitorView, NotesGoWithTheFirstMessage)
{
    const auto message = renderWithNotes (500, 300, setupNotes, true);
    const auto plain = renderWithNotes (500, 300, {}, true);

    // Not one pixel may differ: once a message has been seen, passing notes has no effect on the
    // picture.
    EXPECT_EQ (getLargestDifference (message.image, plain.image), 0);
    EXPECT_EQ (message.lines.size(), plain.lines.size());

    for (const auto& line : message.lines)
        EXPECT_FALSE (line.text.contains ("webview")) << line.text;

    // And without notes the waiting picture is the plain one.
    EXPECT_EQ (getLargestDifference (renderWithNotes (500, 300, {}).image, renderWaiting (500, 300)), 0);
}

TEST (MonitorView, NotesComeInTheOrderAUserNeedsThem)
{
    // Given in a mixed order, with the problem first and the missing inputs last.
    const juce::StringArray started { "options.ini line 3: unknown option \"wbe\"", "MSC over Ethernet on UDP port 6004",
                                      "web view on http://127.0.0.1:8080/", "web view on http://10.0.0.20:8080/",
                                      "no MIDI inputs: waiting for one to be plugged in" };

    // By their places in the list given, from 0, the result is 4, 2, 3, 0, 1: missing inputs, web
    // addresses, the problem, then the rest. The two web addresses keep their order.
    EXPECT_EQ (orderNotes (started),
               (juce::StringArray { "no MIDI inputs: waiting for one to be plugged in", "web view on http://127.0.0.1:8080/",
                                    "web view on http://10.0.0.20:8080/", "options.ini line 3: unknown option \"wbe\"",
                                    "MSC over Ethernet on UDP port 6004" }));
}
