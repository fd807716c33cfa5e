#pragma once

#include "Application.h"

#include <functional>

/** Makes the monitor's application object, with what it takes in beside the MIDI
    inputs present at its start. */
using MonitorApplicationFactory = std::function<std::unique_ptr<ORBALINEApplication> (MonitorSources)>;

/** Starts a monitor program (Cindravox, cindravox-stdin) from its command line and
    returns its exit status.

    Reads the monitor's options: --udp PORT and --bind ADDRESS (MSC over Ethernet),
    --web PORT and --web-bind ADDRESS (the crew view), --follow-inputs, --help and
    --version. A usage error ends the program with status 2. A UDP or web port that
    cannot be opened is said on standard error, in one line with the reason, and the
    monitor runs without it; the web view's addresses are said there too. Then makeApplication's application runs
    until its window is closed.
*/
int runMonitor (int argc, const char** argv, const char* programName, const char* details,
                MonitorApplicationFactory makeApplication);
