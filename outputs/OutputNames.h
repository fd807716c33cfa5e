#pragma once

#include "ShownMessage.h"

#include <string>

/** What the outputs call things on a control surface. */
namespace OutputNames
{
    /** A Companion custom variable's name for a department: cindravox_ and its crew
        name, or else its key, in lower case, with each character (not byte) outside
        a-z and 0-9 as one _: lighting.1.2 gives cindravox_lighting_1_2, LX cindravox_lx,
        Bühne cindravox_b_hne. */
    std::string companionVariable (const juce::String& crewNameOrKey);

    /** A department's key as one part of an OSC address: each character outside a-z,
        A-Z, 0-9, '.', '-' and '_' (those that OSC gives a meaning, blanks, others) as
        one _: lighting.1.2 stays as it is. */
    std::string oscAddressPart (const juce::String& key);

    /** A message as one line, as cindravox-decode prints it without --time: its source
        in brackets, then its texts joined by " | ". */
    std::string lastLine (const ShownMessage& message);
}
