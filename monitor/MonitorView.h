#pragma once

#include "MscInfo.h"

#include <juce_graphics/juce_graphics.h>

/** Where the monitor draws, worked out afresh from the size of the picture. */
struct MonitorLayout
{
    MonitorLayout (int width, int height);

    juce::Rectangle<int> whole;
    juce::Rectangle<int> logoBox;
    juce::Rectangle<int> topStrip;
    juce::Rectangle<int> secondRow;

    /** The band of the waiting line, and below it, above the logo, the place of the
        notes listed with it. */
    juce::Rectangle<int> waitingLine;
    juce::Rectangle<int> notesArea;

    /** Where each of numNotes notes goes: one line each, as many as fit in the notes
        area at a readable size, the first ones first. */
    juce::Array<juce::Rectangle<int>> getNoteLines (int numNotes) const;
};

/** An image and the transform that draws it in the picture's coordinates. */
struct PlacedImage
{
    juce::Image image;
    juce::AffineTransform transform;
};

/** The logo scaled into its box, keeping its aspect ratio, and centred in it. */
PlacedImage placeLogo (const juce::Image& logo, juce::Rectangle<int> logoBox);

/** The arrival flash laid over the picture, countdown ticks after an arrival began it;
    transparent once the countdown has run out. */
juce::Colour getFlashColour (int flashCountdown);

/** The colour of every text: dark grey at an arrival, brightening to white. */
juce::Colour getTextColour (int flashCountdown);

/** Draws what lies under the text: the background, the logo and the flash over both. */
void paintBackground (juce::Graphics& g, const MonitorLayout& layout, int flashCountdown, const PlacedImage& logo);

/** Draws the whole monitor picture: the background, the logo, the flash, and the last
    MSC message or, before the first one, the waiting line with the notes below it. */
void paintMonitor (juce::Graphics& g, int width, int height,
                   const MscInfo& lastMsc, int flashCountdown, bool messageSeen,
                   const PlacedImage& logo, const juce::StringArray& notes = {});

/** The waiting picture's notes in the order that a user needs them, since only the
    first ones fit a small window: why nothing arrives (no MIDI input), where the crew
    view is, then what went wrong, then the rest; each kind in its own order. */
juce::StringArray orderNotes (const juce::StringArray& notes);
