#include "MonitorMain.h"
#include "CommandLine.h"

#include <cstring>
#include <iostream>
#include <vector>

namespace
{
    // JUCE makes the application through a plain function pointer, which can't carry
    // what the command line asked for: this holds it until then.
    std::function<juce::JUCEApplicationBase*()> pendingApplication;

    struct WebOptions
    {
        int port = 0;
        std::string bindAddress;
    };

    MonitorSources openSources (bool followInputs, int udpPort, const std::string& bindAddress,
                                const WebOptions& web, const char* programName)
    {
        MonitorSources sources;
        sources.followInputs = followInputs;

        if (udpPort != 0)
        {
            std::string reason;
            sources.udp = UdpReceiver::open (udpPort, bindAddress, reason);

            // The MIDI inputs are worth watching all the same.
            if (sources.udp == nullptr)
                std::cerr << programName << ": " << UdpReceiver::describe (udpPort, bindAddress) << ": " << reason << std::endl;
        }

        if (web.port != 0)
        {
            std::string reason;
            sources.crewView = CrewView::open (web.port, web.bindAddress, reason);

            if (sources.crewView == nullptr)
                std::cerr << programName << ": " << CrewView::describe (web.port, web.bindAddress) << ": " << reason << std::endl;
            else
                for (const auto& url : sources.crewView->getUrls())
                    std::cerr << "web view on " << url << std::endl;
        }

        return sources;
    }
}

int runMonitor (int argc, const char** argv, const char* programName, const char* details,
                MonitorApplicationFactory makeApplication)
{
    CLI::App app ("", programName);
    app.footer (details);
    app.set_version_flag ("--version", toolsVersion, "Print the version and exit");

    bool followInputs = false;
    int udpPort = 0;
    std::string bindAddress;
    auto* udpOption = app.add_option ("--udp", udpPort, "Also show MSC over Ethernet arriving on this UDP port")
                         ->type_name ("PORT")->check (CLI::Range (1, 65535));
    app.add_option ("--bind", bindAddress, "With --udp, listen on this IPv4 address only, not on every interface")
        ->type_name ("ADDRESS")->check (CLI::ValidIPV4)->needs (udpOption);
    WebOptions web;
    auto* webOption = app.add_option ("--web", web.port, "Also show the window's picture and the recent messages, read-only, on a web page on this port")
                         ->type_name ("PORT")->check (CLI::Range (1, 65535));
    app.add_option ("--web-bind", web.bindAddress, "With --web, serve on this IPv4 address only, not on every interface")
        ->type_name ("ADDRESS")->check (CLI::ValidIPV4)->needs (webOption);
    app.add_flag ("--follow-inputs", followInputs, "Open the MIDI inputs that appear while the monitor runs, and close those that go away");

    // The Finder of older macOS versions hands an application its process serial number
    // as an argument of its own, which is no option of the monitor's.
    std::vector<const char*> arguments;

    for (int i = 0; i < argc; ++i)
        if (std::strncmp (argv[i], "-psn_", 5) != 0)
            arguments.push_back (argv[i]);

    if (const auto status = parseCommandLine (app, (int) arguments.size(), arguments.data()))
        return *status;

    pendingApplication = [make = std::move (makeApplication),
                          sources = std::make_shared<MonitorSources> (openSources (followInputs, udpPort, bindAddress, web, programName))]
    {
        return make (std::move (*sources)).release();
    };

    juce::JUCEApplicationBase::createInstance = [] { return pendingApplication(); };

    // On Windows, JUCE takes the command line from the system itself.
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
