#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** A renderer that draws into an image as usual and keeps each glyph that it drew, so
    that a test can read back the text of a picture, not only its pixels. */
class GlyphRecorder final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    struct Glyph
    {
        int number;
        juce::Font font;
        juce::Point<float> baselineStart;
    };

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        glyphs.push_back ({ glyphNumber, getFont(), { transform.getTranslationX(), transform.getTranslationY() } });
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    std::vector<Glyph> glyphs;
};

/** One line of drawn text. Spaces are never drawn, so they are missing from text. */
struct DrawnLine
{
    juce::String text;
    juce::Rectangle<float> bounds;   // from the font's ascent above the baseline to its descent below
};

/** The glyphs as lines of text, from the top of the picture down, each glyph turned back
    into its character through its font's typeface. */
inline std::vector<DrawnLine> readDrawnLines (const std::vector<GlyphRecorder::Glyph>& glyphs)
{
    std::vector<DrawnLine> lines;

    for (const auto& glyph : glyphs)
    {
        juce::String character ("?");

        if (auto typeface = glyph.font.getTypefacePtr())
        {
            // Printable ASCII, and the ellipsis that cuts a text too long for its place.
            for (juce::juce_wchar c = 33; c <= 127; ++c)
            {
                const auto candidate = c == 127 ? (juce::juce_wchar) 0x2026 : c;
                juce::Array<int> numbers;
                juce::Array<float> offsets;
                typeface->getGlyphPositions (juce::String::charToString (candidate), numbers, offsets);

                if (numbers.size() == 1 && numbers[0] == glyph.number)
                {
                    character = juce::String::charToString (candidate);
                    break;
                }
            }
        }

        const auto ascent = glyph.font.getAscent(), descent = glyph.font.getDescent();
        const juce::Rectangle<float> box (glyph.baselineStart.x, glyph.baselineStart.y - ascent,
                                          glyph.font.getStringWidthFloat (character), ascent + descent);

        if (lines.empty() || std::abs (lines.back().bounds.getBottom() - box.getBottom()) > 0.5f)
            lines.push_back ({ character, box });
        else
            lines.back() = { lines.back().text + character, lines.back().bounds.getUnion (box) };
    }

    std::sort (lines.begin(), lines.end(), [] (const auto& a, const auto& b) { return a.bounds.getY() < b.bounds.getY(); });
    return lines;
}
