#pragma once

#include "CaptureDecoder.h"
#include "MidiInputPorts.h"

/** Prints the name of every MIDI input that ports offers, one per line. */
void listMidiInputs (MidiInputPorts& ports, std::ostream& out);

/** Opens every MIDI input that ports offers, says on err which ones it opened, and
    prints each MSC message from them as it arrives, until stopRequested is set. Where
    several inputs are open, each line names its input. Returns 0, or 1 when there was
    no input to open.

    The inputs deliver on a MIDI thread of their own; this thread decodes and prints,
    so a slow reader of the output never holds up the MIDI layer.
*/
int decodeMidiInputs (MidiInputPorts& ports, const OutputOptions& options,
                      std::ostream& out, std::ostream& err, const std::atomic<bool>& stopRequested);
