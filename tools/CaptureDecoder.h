#pragma once

#include "CaptureInput.h"
#include "AlertWatch.h"
#include "Publisher.h"
#include "MscInfo.h"
#include "TimecodeBoard.h"

#include <iosfwd>

enum class CaptureFormat
{
    text,
    json
};

/** How each decoded message is printed. */
struct OutputOptions
{
    CaptureFormat format = CaptureFormat::text;

    /** Puts the local time at which the message arrived on each line. */
    bool withTime = false;

    /** Writes each line through at once, for a reader who watches the messages arrive. */
    bool flushEachLine = false;

    /** Also hands each message to the show log and the crew view, where there are any. */
    Publisher* publisher = nullptr;

    /** Live input only: watches the publisher's show for alerts, said as lines on the
        error stream (and as JSON lines with "alert" in JSON) besides what this setup
        does with them. None where null. */
    const AlertWatch::Setup* alerts = nullptr;

    /** Live captures only (a pipe, a terminal), whose bytes' arrival is the sender's: the
        MIDI Time Code that they carry goes to this board, as the capture's source, and
        each MSC message carries the timecode running at its arrival. A capture from a
        file keeps no timecode, since the times of its bytes are not the sender's. */
    std::shared_ptr<TimecodeBoard> timecode;
};

/** What the monitor would show for one MSC message, as one line of output without its
    line end: the texts, or a JSON object; with the arrival time where options ask for
    it, the name of the MIDI input and the network address of the sender where they
    are given, and in JSON the key of the message's department where it is given. The
    cue that a command other than GO names (a STOP's, a LOAD's), where it is given, is
    said after the window's texts, and in JSON as namedCue beside the window's fields. The
    time that the message carries (a TIMED_GO's) and the timecode at its arrival follow,
    as timecode, where they are given: "| time 01:00:05:00 | TC 01:00:10:05", or the
    members "mscTime" and "timecode". */
std::string formatMsc (const MscInfo& msc, const OutputOptions& options, juce::Time arrival = {},
                       const juce::String& port = {}, const juce::String& sender = {},
                       const juce::String& department = {}, const std::optional<MscCue>& namedCue = {},
                       const juce::String& mscTime = {}, const juce::String& timecode = {});

/** Prints one line for the MSC message in data to out, as options say, with the time
    that it carries and the timecode at its arrival where it is given. */
void printMsc (std::ostream& out, const MscInfo& msc, const juce::uint8* data, int size, const OutputOptions& options,
               juce::Time arrival, const juce::String& port = {}, const juce::String& sender = {},
               const juce::String& timecode = {});

/** Decodes every MSC message of one capture as it arrives, printing one line per message
    to out; from a live capture with options.timecode, its timecode's changes too, as
    decodeLive prints them. Problems go to err, one line each, naming the program and the input. Returns
    0 when the whole input was read, 1 when it could not be read, 2 when its text is not
    hex bytes. */
int decodeCapture (CaptureInput& in, const std::string& name, const OutputOptions& options,
                   std::ostream& out, std::ostream& err);
