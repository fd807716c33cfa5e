// Cindravox: the MIDI Show Control monitor, on every MIDI input of the machine.

#include "MonitorMain.h"

#include <cstdlib>

// The command that starts the monitor: on Linux the installed one is in lower case, as
// commands there are; elsewhere it is the application's own name.
#if JUCE_LINUX
 #define CINDRAVOX_COMMAND "cindravox"
#else
 // This is a macro, not a constant, so that the compiler can join it to the string literals around
 // it in the help text; the same spelling also goes to runMonitor, which puts it before each
 // problem it says on standard error.
 #define CINDRAVOX_COMMAND "Cindravox"
#endif

namespace
{
    // runMonitor passes this on as the footer of the command line's help. It is plain text that
    // nothing checks against the code, so a changed option, default folder or exit status has to
    // be changed here too.
    const char* const details =
        "Shows the last MIDI Show Control message that arrived on any MIDI input of the\n"
        "machine, big, in a window that stays above the others, and flashes green on each\n"
        "arrival. The MIDI inputs are those present at the start, unless --follow-inputs\n"
        "is given; --udp adds MSC over Ethernet, as grandMA2 and dot2 consoles send it\n"
        "(their default port is 6004). --web shows the crew the same picture and the\n"
        "recent messages, read-only, at http://ADDRESS:PORT/ in any browser on the\n"
        "network; the addresses are said on standard error at the start, and on the\n"
        "window until the first message. --fullscreen fills the screen with no frame.\n"
        "--rtp-midi 5004 makes it a network MIDI session that a Mac (Audio MIDI Setup,\n"
        "Network) or rtpMIDI for Windows connects to by its address and port.\n"
        "\n"
        "Every message shown goes to the show log, one CSV file a day (YYYY-MM-DD.csv),\n"
        "in $XDG_STATE_HOME/cindravox/show-log (~/.local/state/cindravox/show-log) on\n"
        "Linux, %LOCALAPPDATA%\\Cindravox\\Show log on Windows, ~/Library/Logs/Cindravox\n"
        "on macOS; --log DIR writes it elsewhere, --no-log not at all. The crew view\n"
        "serves its days at /log/.\n"
        "\n"
        "The options are also read from options.ini beside the window's settings.xml\n"
        "(on Linux in ~/.config/Application Support/Tallowmere/Cindra), one a line:\n"
        "web = 8080, follow-inputs = true. The command line wins; a line with a\n"
        "mistake is left out and said. --print-options prints such a file.\n"
        "\n"
        "Examples:\n"
        "  " CINDRAVOX_COMMAND " --follow-inputs\n"
        "  " CINDRAVOX_COMMAND " --udp 6004 --bind 10.0.0.20\n"
        "  " CINDRAVOX_COMMAND " --web 8080\n"
        "  " CINDRAVOX_COMMAND " --fullscreen\n"
        "  " CINDRAVOX_COMMAND " --rtp-midi 5004\n"
        "\n"
        "Exit status: 0 when the window is closed, 1 when there is no display (on Linux,\n"
        "DISPLAY is not set), 2 for a usage error.\n";
}

// Console builds skip the block below, since their main function already has argc and argv as
// parameters. The cast further down is needed because char** does not convert to const char** by
// itself.
JUCE_MAIN_FUNCTION
{
   #if JUCE_WINDOWS && ! defined (_CONSOLE)
    // A Windows program's WinMain gets no argument list; the C runtime keeps one.
    const auto argc = __argc;
    const auto argv = __argv;
   #endif

    return runMonitor (argc, const_cast<const char**> (argv), CINDRAVOX_COMMAND, details,
                       [] (MonitorSources sources, MonitorDisplay display)
                       {
                           // Called when JUCE asks for its application object, after the options
                           // are read and the sources opened; a usage error or a missing display
                           // returns before that. Both arguments are moved onwards, and runMonitor
                           // releases the result to JUCE, which then owns it.
                           return std::make_unique<ORBALINEApplication> (std::move (sources), std::move (display));
                       });
}
