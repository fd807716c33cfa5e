#include "MonitorView.h"
#include "MscNames.h"

namespace
{
    const juce::Colour backgroundColour (0xff1c1c1c);
    const juce::Colour flashColour (0xff00ff3e);
    const juce::Colour noteColour (0xffb4b4b4);

    // The notes' lines: a twentieth of the height, but never smaller than can be read.
    constexpr float noteLineShare = 0.05f;
    constexpr int minNoteLineHeight = 11;
    constexpr float noteFontShare = 0.8f;

    // The flash stays solid for its first ticks, then fades out over the last 20.
    constexpr int fadeTicks = 20;

    // The flash laid over the background, blended exactly as the renderer blends it.
    juce::Colour blendOverBackground (juce::Colour flash)
    {
        if (flash.isTransparent())
            return backgroundColour;

        if (flash.isOpaque())
            return flash;

        auto pixel = backgroundColour.getPixelARGB();
        pixel.blend (flash.getPixelARGB());
        return juce::Colour (pixel); // opaque, so premultiplied or not is the same
    }

    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
    {
        g.drawText (text, area.toFloat(), justification, true);
    }

    void paintWaiting (juce::Graphics& g, const MonitorLayout& layout, const juce::StringArray& notes)
    {
        g.setColour (juce::Colours::white);
        g.setFont ((float) layout.whole.getHeight() / 10.0f);
        drawText (g, "Waiting for midi messages", layout.whole, juce::Justification::centred);

        const auto lines = layout.getNoteLines (notes.size());
        g.setColour (noteColour);

        for (int i = 0; i < lines.size(); ++i)
        {
            g.setFont ((float) lines[i].getHeight() * noteFontShare);
            drawText (g, notes[i], lines[i], juce::Justification::centred);
        }
    }

    void paintMessage (juce::Graphics& g, const MonitorLayout& layout, const MscInfo& msc, int flashCountdown)
    {
        const auto h = (float) layout.whole.getHeight();
        const auto texts = getMscTexts (msc);
        g.setColour (getTextColour (flashCountdown));

        g.setFont (0.09f * h);
        drawText (g, texts.id, layout.topStrip, juce::Justification::centredLeft);
        drawText (g, texts.commandFormat, layout.topStrip, juce::Justification::right);

        g.setFont (0.12f * h);
        drawText (g, texts.command, layout.topStrip, juce::Justification::centred);
        drawText (g, texts.list, layout.secondRow, juce::Justification::centredLeft);
        drawText (g, texts.path, layout.secondRow, juce::Justification::centredRight);

        g.setFont (0.5f * h);
        drawText (g, texts.cueNumber, layout.whole, juce::Justification::centred);
    }
}

MonitorLayout::MonitorLayout (int w, int h)
    : whole (0, 0, w, h)
{
    const auto logoHeight = juce::roundToInt ((float) h * 0.0655f);
    logoBox = { juce::roundToInt ((float) w * 0.7725f), h - 4 - logoHeight,
                juce::roundToInt ((float) w * 0.2275f), logoHeight };

    // The width is not clamped a second time: a window under 10 pixels wide gets a
    // strip of -10, which draws nothing.
    const auto stripHeight = (int) ((float) h * 0.1f);
    const auto stripWidth = juce::jmax (0, w - 10) - 10;
    topStrip = { 10, 10, stripWidth, stripHeight };
    secondRow = { 10, stripHeight + 10, stripWidth, stripHeight };

    // The waiting line is centred in type a tenth of the height, whose glyphs reach
    // no further than that.
    const auto lineHeight = (float) h / 10.0f;
    waitingLine = juce::Rectangle<float> (0.0f, ((float) h - lineHeight) / 2.0f, (float) w, lineHeight).getSmallestIntegerContainer();

    const auto notesTop = waitingLine.getBottom() + juce::roundToInt ((float) h * 0.02f);
    notesArea = juce::Rectangle<int>::leftTopRightBottom (10, notesTop, juce::jmax (10, w - 10),
                                                          juce::jmax (notesTop, logoBox.getY() - 2));
}

juce::Array<juce::Rectangle<int>> MonitorLayout::getNoteLines (int numNotes) const
{
    juce::Array<juce::Rectangle<int>> lines;

    if (numNotes <= 0)
        return lines;

    const auto lineHeight = juce::jmax (minNoteLineHeight, (int) ((float) whole.getHeight() * noteLineShare));
    const auto fitting = juce::jmin (numNotes, notesArea.getHeight() / lineHeight);

    for (int i = 0; i < fitting; ++i)
        lines.add (notesArea.withTrimmedTop (i * lineHeight).withHeight (lineHeight));

    return lines;
}

PlacedImage placeLogo (const juce::Image& logo, juce::Rectangle<int> logoBox)
{
    return { logo, juce::RectanglePlacement (juce::RectanglePlacement::centred)
                       .getTransformToFit (logo.getBounds().toFloat(), logoBox.toFloat()) };
}

juce::Colour getFlashColour (int flashCountdown)
{
    if (flashCountdown > fadeTicks)
        return flashColour;

    // The alpha byte is the fraction times 255.996, truncated: 243 one tick into the
    // fade, 127 halfway, 12 at the last tick.
    if (flashCountdown > 0)
        return flashColour.withAlpha ((juce::uint8) ((float) flashCountdown / (float) fadeTicks * 255.996f));

    return juce::Colours::transparentBlack;
}

juce::Colour getTextColour (int flashCountdown)
{
    if (flashCountdown > 0)
        return juce::Colours::white.darker ((float) flashCountdown / 7.0f);

    return juce::Colours::white;
}

void paintBackground (juce::Graphics& g, const MonitorLayout& layout, int flashCountdown, const PlacedImage& logo)
{
    // The background and the flash are both uniform, so the picture under the text is
    // one fill of their blend: a second full-window fill would cost a fade frame ten
    // times a plain one. Only the logo box is drawn in layers, the flash laid over it.
    const auto flash = getFlashColour (flashCountdown);
    g.fillAll (blendOverBackground (flash));

    if (! logo.image.isValid() || flash.isOpaque())
        return;

    g.setColour (backgroundColour);
    g.fillRect (layout.logoBox);

    // Images are composited at the opacity of the current colour.
    g.setColour (juce::Colours::black);
    g.drawImageTransformed (logo.image, logo.transform, false);

    if (! flash.isTransparent())
    {
        g.setColour (flash);
        g.fillRect (layout.logoBox);
    }
}

void paintMonitor (juce::Graphics& g, int width, int height,
                   const MscInfo& lastMsc, int flashCountdown, bool messageSeen,
                   const PlacedImage& logo, const juce::StringArray& notes)
{
    const MonitorLayout layout (width, height);

    paintBackground (g, layout, flashCountdown, logo);

    if (messageSeen)
        paintMessage (g, layout, lastMsc, flashCountdown);
    else
        paintWaiting (g, layout, notes);
}

juce::StringArray orderNotes (const juce::StringArray& notes)
{
    const auto rank = [] (const juce::String& note)
    {
        if (note.startsWith ("no MIDI inputs"))
            return 0;

        if (note.startsWith ("web view on "))
            return 1;

        // What the program says of itself; a problem is said as "where: what".
        if (note.startsWith ("MSC over Ethernet on ") || note.startsWith ("network MIDI session"))
            return 3;

        return note.contains (": ") ? 2 : 3;
    };

    juce::StringArray ordered;

    for (int wanted = 0; wanted <= 3; ++wanted)
        for (const auto& note : notes)
            if (rank (note) == wanted)
                ordered.add (note);

    return ordered;
}
