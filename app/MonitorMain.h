#pragma once

#include "Application.h"

#include <functional>

/** Makes the monitor's application object, with what it takes in beside the MIDI
    inputs present at its start and how its window shows it. */
using MonitorApplicationFactory = std::function<std::unique_ptr<ORBALINEApplication> (MonitorSources, MonitorDisplay)>;

/** Starts a monitor program (Cindravox, cindravox-stdin) from its command line and
    returns its exit status.

    Reads the monitor's options from the command line and the options file beside the
    settings (see readMonitorCommandLine): --udp PORT and --bind ADDRESS (MSC over
    Ethernet), --web PORT and --web-bind ADDRESS (the crew view), --follow-inputs,
    --fullscreen, --options FILE, --no-options, --print-options, --help and --version.
    A usage error of the command line ends the program with status 2. What the file
    left out, a UDP or web port that cannot be opened, and where the monitor can be
    reached are said on standard error, one line each, and listed on the waiting
    picture; the monitor runs with the rest. Then makeApplication's application runs
    until its window is closed. Where usesMachineMidiInputs and the machine has none,
    that is said too; on Linux, no display ends the program with status 1.
*/
int runMonitor (int argc, const char** argv, const char* programName, const char* details,
                MonitorApplicationFactory makeApplication, bool usesMachineMidiInputs = true);
