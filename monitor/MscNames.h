#pragma once

#include <juce_core/juce_core.h>

/** The display name of an MSC command format code, or an empty string for a code without one. */
juce::String getCommandFormatName (int code);

/** The display name of an MSC command code, or an empty string for a code without one. */
juce::String getCommandName (int code);
