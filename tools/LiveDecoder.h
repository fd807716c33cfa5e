#pragma once

#include "CaptureDecoder.h"
#include "MidiInputPorts.h"
#include "RtpMidiSession.h"
#include "TimecodeBoard.h"
#include "UdpReceiver.h"

#include <chrono>

/** Prints the name of every MIDI input that ports offers, one per line; returns how many. */
int listMidiInputs (MidiInputPorts& ports, std::ostream& out);

/** Where live messages come from: the machine's MIDI inputs, a UDP socket receiving
    MSC over Ethernet, or both. */
struct LiveSources
{
    MidiInputPorts* midi = nullptr;
    UdpReceiver* udp = nullptr;

    /** A network MIDI session, opened and not yet started. */
    RtpMidiSession* session = nullptr;

    /** How often the list of MIDI inputs is looked at, to follow inputs that come and go. */
    std::chrono::milliseconds rescanInterval { 500 };

    /** Where each source's MIDI Time Code goes, fed by the sources' threads; one of its
        own where it is null. */
    std::shared_ptr<TimecodeBoard> timecode = nullptr;
};

/** Prints each MSC message from the sources as it arrives, until stopRequested is set.

    Every MIDI input is opened at the start; one that appears later is opened and one
    that goes away is closed, and each is announced on err. Where more than one source
    is open, each line names its input; a line from UDP always names its sender, and one
    from a network MIDI session its participant. What happens to the session's
    participants is said on err, in its turn among the messages; packets lost, at most
    once a second with their count, on the program's standard error (Say).
    Datagrams that are not MSC over Ethernet are counted, and the count is said on err
    at the end. Each source (a MIDI input, the UDP receiver, a participant) has a share
    of the messages waiting to be printed; what one drops beyond it, or lost on its
    way, is said on err by source. With no MIDI input at the start, it says so and
    waits for one. Returns 0.

    MIDI Time Code from each source is read on the source's own thread into its timecode
    and never waits to be printed: its changes (running, stopped, lost, jumped, full
    frames only, a new rate) are printed as lines of their own, in text or JSON, and each
    MSC message carries the timecode shown at its arrival where it was running.

    The sources deliver on threads of their own; this thread decodes and prints, so a
    slow reader of the output never holds up the MIDI layer or the socket. The program
    gives it streams that never wait (LineStream on a LineOutput), so that a reader who
    stops reading does not hold up the show log and the crew view either.
*/
int decodeLive (const LiveSources& sources, const OutputOptions& options,
                std::ostream& out, std::ostream& err, const std::atomic<bool>& stopRequested);
