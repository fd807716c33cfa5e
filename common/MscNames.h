#pragma once

#include "MscInfo.h"

#include <array>

/** The display name of an MSC command format code, or an empty string for a code without one. */
juce::String getCommandFormatName (int code);

/** The display name of an MSC command code, or an empty string for a code without one. */
juce::String getCommandName (int code);

/** The texts that the monitor shows for a message, each empty where nothing is shown. */
struct MscTexts
{
    juce::String id, commandFormat, command, list, path, cueNumber;

    /** The texts in the order the monitor draws them. */
    std::array<juce::String, 6> inDrawingOrder() const  { return { id, commandFormat, command, list, path, cueNumber }; }
};

MscTexts getMscTexts (const MscInfo& msc);
