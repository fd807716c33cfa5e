#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

/** The monitor's options, from its command line and its options file. */
struct MonitorOptions
{
    bool followInputs = false;
    int udpPort = 0;
    std::string bindAddress;
    int webPort = 0;
    std::string webBindAddress;
    bool fullScreen = false;

    /** The show log's folder; the system's usual place for logs where empty. */
    std::string logFolder;
    bool noLog = false;

    /** Network MIDI sessions: the control port (0: none), the session's name, the
        sessions to invite (HOST:PORT), the addresses that may join (none: anyone). */
    int rtpMidiPort = 0;
    std::string rtpMidiName;
    std::vector<std::string> rtpMidiConnect;
    std::vector<std::string> rtpMidiAllow;
    bool noAnnounce = false;

    /** Crew names for departments (KEY=NAME), and where their cues are sent: Companion
        over HTTP and OSC (HOST[:PORT]), and OSC surfaces (HOST:PORT). */
    std::vector<std::string> departments;
    std::vector<std::string> companion, companionOsc, osc;

    /** The performance of the show log that the alerts compare with (an ISO 8601 date,
        or a date and time); none where empty. */
    std::string reference;

    /** The show report's quiet spells, in minutes. */
    double performanceGap = 45.0;
    double intervalGap = 5.0;
    double holdGap = 3.0;
};

/** What the monitor's command line and options file asked for. */
struct MonitorCommandLine
{
    MonitorOptions options;

    /** What was left out of the options file, and why, one line each
        ("options.ini line 3: unknown option "wbe""). */
    std::vector<std::string> problems;

    /** Set where the program ends at once: after --help, --version or --print-options
        (0), or a usage error of the command line (2). */
    std::optional<int> exitStatus;
};

/** Reads the command line, and the options file that it names (--options FILE), or
    else defaultOptionsFile unless --no-options is given.

    The file is in CLI11's config format, one option a line under the command line's
    names (web = 8080, follow-inputs = true). The command line wins over the file,
    option by option. A missing default file is no error; a mistake in the file, or a
    file that can't be read, leaves out what is wrong and is said in problems, and the
    rest is used. --print-options writes the options in force to out, in the file's
    format. Help and usage errors are written as the tools write them.
*/
MonitorCommandLine readMonitorCommandLine (int argc, const char* const* argv,
                                           const char* programName, const char* details,
                                           const juce::File& defaultOptionsFile,
                                           std::ostream& out);
