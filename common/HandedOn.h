#pragma once

#include <juce_core/juce_core.h>

/** Whether an input hands a complete MIDI message (its bytes, status first) on to be
    shown: every input asks this one question, as early as it can, so that a flood of
    anything else costs no place in a queue and no copy.

    Today that is MIDI Show Control, as decodeMsc() accepts it (System Exclusive
    F0 7F <device> 02, at least 6 bytes), MIDI Time Code's quarter frames and full
    frames, which each input's receiver hands to its timecode rather than to a queue,
    and Active Sensing (FE), which it stamps on the input's stamp (ActiveSensingBoard),
    likewise never queued.
*/
bool isHandedOn (const juce::uint8* data, int size);
