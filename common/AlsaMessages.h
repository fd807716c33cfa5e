#pragma once

/** Has ALSA's library say each of its error lines once, not at every look at the MIDI
    inputs: without a sequencer, "open /dev/snd/seq failed" would come twice a second
    while the inputs are followed. Does nothing but on Linux; safe to call again. */
void sayAlsaErrorsOnce();
