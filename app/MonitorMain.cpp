#include "MonitorMain.h"
#include "HelperRoles.h"
#include "LogFileProcess.h"
#include "MonitorOptions.h"
#include "ShowLogFolder.h"
#include "WindowSettings.h"

#include <cstring>
#include <iostream>
#include <vector>

namespace
{
    // JUCE makes the application through a plain function pointer, which can't carry
    // what the command line asked for: this holds it until then.
    std::function<juce::JUCEApplicationBase*()> pendingApplication;

    /** Says a line on standard error and lists it on the waiting picture. */
    struct StartNotes
    {
        void add (const std::string& line)
        {
            std::cerr << line << std::endl;
            notes.add (juce::String::fromUTF8 (line.c_str()));
        }

        // A problem is said with the program's name, as a tool says it; the window
        // is the program's own, so its list leaves the name out.
        void addProblem (const char* programName, const std::string& problem)
        {
            std::cerr << programName << ": " << problem << std::endl;
            notes.add (juce::String::fromUTF8 (problem.c_str()));
        }

        juce::StringArray notes;
    };

    MonitorSources openSources (const MonitorOptions& options, const char* programName, StartNotes& notes)
    {
        MonitorSources sources;
        sources.followInputs = options.followInputs;

        if (options.udpPort != 0)
        {
            std::string reason;
            sources.udp = UdpReceiver::open (options.udpPort, options.bindAddress, reason);
            const auto description = UdpReceiver::describe (options.udpPort, options.bindAddress).toStdString();

            // The MIDI inputs are worth watching all the same.
            if (sources.udp == nullptr)
                notes.addProblem (programName, description + ": " + reason);
            else
                notes.add ("MSC over Ethernet on " + description);
        }

        if (options.rtpMidiPort != 0 || ! options.rtpMidiConnect.empty())
        {
            RtpMidiSession::Settings settings;
            settings.port = options.rtpMidiPort;
            settings.name = juce::String::fromUTF8 (options.rtpMidiName.c_str());

            for (const auto& peer : options.rtpMidiConnect)
                settings.connect.push_back (*RtpMidiPeer::parse (peer));

            for (const auto& range : options.rtpMidiAllow)
                settings.allow.push_back (*RtpMidiAllowed::parse (range));

            // A session that only invites others has no fixed port to announce.
            settings.announce = options.rtpMidiPort != 0 && ! options.noAnnounce;

            std::string reason;
            sources.session = RtpMidiSession::open (std::move (settings), reason);

            // As with a UDP port in use, the other inputs are worth watching.
            if (sources.session == nullptr)
                notes.addProblem (programName, reason);
            else
                for (const auto& line : sources.session->getStartLines())
                    notes.add (line);

            sources.sessionNews.say = [programName] (const std::string& line)
            {
                std::cerr << programName << ": " << line << std::endl;
            };
        }

        std::unique_ptr<ShowLogWriter> log;

        if (! options.noLog)
        {
            const auto folder = options.logFolder.empty() ? ShowLogFolder::getDefault()
                                                          : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (options.logFolder.c_str()));
            std::string reason;
            log = ShowLogWriter::open (folder, reason);

            // The window is worth having all the same.
            if (log == nullptr)
                notes.addProblem (programName, "show log " + (options.logFolder.empty() ? folder.getFullPathName().toStdString() : options.logFolder) + ": " + reason);
        }

        // The crew view's history goes on from what the log kept.
        auto start = PublisherStart::read (log.get());
        std::unique_ptr<CrewView> crewView;

        if (! start.note.empty())
            notes.addProblem (programName, start.note);

        if (options.webPort != 0)
        {
            std::string reason;
            crewView = CrewView::open (options.webPort, options.webBindAddress, reason, {},
                                       { {}, start.firstId, start.reader, true });

            if (crewView == nullptr)
                notes.addProblem (programName, CrewView::describe (options.webPort, options.webBindAddress) + ": " + reason);
            else
                for (const auto& url : crewView->getUrls())
                    notes.add ("web view on " + url);
        }

        sources.publisher = std::make_unique<Publisher> (std::move (crewView), std::move (log), start.firstId,
                                                         [programName] (const std::string& notice)
                                                         {
                                                             std::cerr << programName << ": " << notice << std::endl;
                                                         });

        // A loss from a session's participant is a row of the crew view's history. The
        // session stops before the crew view goes.
        if (auto* view = sources.publisher->getCrewView(); view != nullptr && sources.session != nullptr)
            sources.sessionNews.lost = [view] (const juce::String& participant, int numLost)
            {
                view->note (juce::Time::getCurrentTime(), participant, std::to_string (numLost) + " packet(s) lost");
            };

        return sources;
    }
}

int runMonitor (int argc, const char** argv, const char* programName, const char* details,
                MonitorApplicationFactory makeApplication)
{
    if (const auto status = runHelperIfAsked (argc, argv))
        return *status;

    // The Finder of older macOS versions hands an application its process serial number
    // as an argument of its own, which is no option of the monitor's.
    std::vector<const char*> arguments;

    for (int i = 0; i < argc; ++i)
        if (std::strncmp (argv[i], "-psn_", 5) != 0)
            arguments.push_back (argv[i]);

    const auto optionsFile = WindowSettings::getDefaultFile().getSiblingFile ("options.ini");
    const auto commandLine = readMonitorCommandLine ((int) arguments.size(), arguments.data(), programName, details,
                                                     optionsFile, std::cout);

    StartNotes notes;

    for (const auto& problem : commandLine.problems)
        notes.addProblem (programName, problem);

    if (commandLine.exitStatus)
        return *commandLine.exitStatus;

    // Before any thread: the process that writes the show log's files is a copy of this one.
    if (! commandLine.options.noLog)
        LogFileProcess::start();

    auto sources = std::make_shared<MonitorSources> (openSources (commandLine.options, programName, notes));
    auto display = std::make_shared<MonitorDisplay> (MonitorDisplay { commandLine.options.fullScreen, notes.notes });

    pendingApplication = [make = std::move (makeApplication), sources, display]
    {
        return make (std::move (*sources), std::move (*display)).release();
    };

    juce::JUCEApplicationBase::createInstance = [] { return pendingApplication(); };

    // On Windows, JUCE takes the command line from the system itself.
    const auto status = juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);

    // What it held goes now, not among the statics at exit, after JUCE's leak check.
    pendingApplication = nullptr;
    return status;
}
