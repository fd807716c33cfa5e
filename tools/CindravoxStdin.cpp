// cindravox-stdin: the Cindravox monitor, whose only MIDI input is standard input, in
// any form that cindravox-decode reads. For trying the monitor, and testing it, without
// MIDI hardware: echo 'F0 7F 01 02 01 01 31 F7' | cindravox-stdin

#include "../app/MonitorMain.h"
#include "StdinMidiInputs.h"
#include "WindowSettings.h"

namespace
{
    // Adjacent literals are joined into one string, so each piece needs its own \n or two lines of
    // the text would run together.
    const char* const details =
        "Starts the Cindravox monitor with one stand-in MIDI input that reads standard\n"
        "input: hex bytes as 'amidi -d' prints them (optional 0x, commas, # comments, a\n"
        "message over several lines), the output of aseqdump, or binary MIDI bytes, just\n"
        "as cindravox-decode reads them. Each message is shown as soon as it is complete.\n"
        "It takes the monitor's options: --udp adds MSC over Ethernet beside it, --web\n"
        "shows the crew the picture and the recent messages on a read-only web page,\n"
        "--fullscreen fills the screen, and it writes the monitor's show log unless\n"
        "--no-log is given. Like the monitor, it also reads its options from options.ini\n"
        "beside the monitor's settings.xml, unless --no-options is given.\n"
        "\n"
        "Exit status: 0 when the window is closed, 1 when there is no display (DISPLAY\n"
        "is not set), 2 for a usage error.\n";
}

// Differs from its base only in how the main component is built; the inherited constructors let
// main's factory pass sources and display straight through.
class StdinApplication final : public ORBALINEApplication
{
public:
    using ORBALINEApplication::ORBALINEApplication;

protected:
    std::unique_ptr<MainComponent> createMainComponent (MonitorSources sourcesToUse, MonitorDisplay displayToUse) override
    {
        std::string reason;
        // Standard input is opened here, when the component is created, and not in main; "-"
        // selects it in place of a file path.
        std::shared_ptr<CaptureInput> input = FileCaptureInput::open ("-", nullptr, reason);
        // Moving input gives this function's reference to StdinMidiInputs, so input is empty
        // afterwards and must not be used again.
        return std::make_unique<MainComponent> (std::make_unique<StdinMidiInputs> (std::move (input)),
                                                WindowSettings::getDefaultFile(), std::move (sourcesToUse), std::move (displayToUse));
    }
};

int main (int argc, char* argv[])
{
    // The cast only adds const, which C++ does not do implicitly from char** to const char**;
    // runMonitor's result becomes the exit status.
    return runMonitor (argc, const_cast<const char**> (argv), "cindravox-stdin", details,
                       [] (MonitorSources sources, MonitorDisplay display)
                       {
                           // Captures nothing, so it depends on no local of main.
                           return std::make_unique<StdinApplication> (std::move (sources), std::move (display));
                       },
                       false);
}
