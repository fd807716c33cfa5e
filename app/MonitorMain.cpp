#include "MonitorMain.h"
#include "HelperRoles.h"
#include "MonitorView.h"
#include "MonitorOptions.h"
#include "Outputs.h"
#include "ReferencePerformance.h"
#include "Say.h"
#include "ShowLogFolder.h"
#include "WindowSettings.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace
{
    // JUCE makes the application through a plain function pointer, which can't carry
    // what the command line asked for: this holds it until then.
    std::function<juce::JUCEApplicationBase*()> pendingApplication;

    /** Says a line on standard error and lists it on the waiting picture. Standard
        error may already be a file on a disk that does not answer: nothing waits for it. */
    struct StartNotes
    {
        void add (const std::string& line)
        {
            Say::line (line);
            notes.add (juce::String::fromUTF8 (line.c_str()));
        }

        // A problem is said with the program's name, as a tool says it; the window
        // is the program's own, so its list leaves the name out.
        void addProblem (const char* programName, const std::string& problem)
        {
            Say::line (std::string (programName) + ": " + problem);
            notes.add (juce::String::fromUTF8 (problem.c_str()));
        }

        juce::StringArray notes;
    };

    /** What did not happen, said on standard error and on the crew view: a source
        behind, an input gone, and with a reference what tonight missed of it. The
        reference is read through a reader process of its own, on the watch's thread. */
    std::shared_ptr<AlertWatch> watchAlerts (const MonitorOptions& options, const juce::File& folder, const CrewNames& names,
                                             Publisher& publisher, std::shared_ptr<ActiveSensingBoard> sensing, const char* programName)
    {
        AlertWatch::Setup setup;
        setup.names = { names.byKey };
        setup.sensing = std::move (sensing);

        std::string reason;

        if (const auto when = ReferencePerformance::When::parse (options.reference, reason); when.has_value())
        {
            auto reader = ShowLogReader::open (folder);
            setup.readReference = [reader, when = *when]
            {
                return ReferencePerformance::read (*reader, when, ReferencePerformance::defaultPatience);
            };
            setup.stopReading = [reader] { reader->stop(); };
        }

        auto* view = publisher.getCrewView();
        auto* log = publisher.getLog();
        const std::string prefix = std::string (programName) + ": ";

        setup.alert = [view, log, prefix] (const Alert& alert)
        {
            Say::line (prefix + alert.toLine().toStdString());

            if (view != nullptr)
                view->alert (alert.toJson());

            // Into the log writer's queue: the disk is its thread's.
            if (log != nullptr)
                log->writeAlert (alert.toLogEntry());
        };

        setup.reference = [view, prefix] (const std::string& text, bool)
        {
            Say::line (prefix + "alerts: " + text);

            if (view != nullptr)
                view->setReference (text);
        };

        if (view != nullptr)
            setup.performanceBegins = [view] { view->clearAlerts(); };

        return std::make_shared<AlertWatch> (std::move (setup));
    }

    MonitorSources openSources (const MonitorOptions& options, const char* programName, StartNotes& notes)
    {
        MonitorSources sources;
        sources.followInputs = options.followInputs;
        sources.sayDrops = [programName] (const std::string& line)
        {
            Say::line (std::string (programName) + ": " + line);
        };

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

            // Said on the session's thread, which never waits for standard error; the
            // same line again within a second (a participant that comes and goes) is counted.
            sources.sessionNews.say = [programName] (const std::string& line)
            {
                Say::repeated (std::string (programName) + ": " + line);
            };
        }

        std::unique_ptr<ShowLogWriter> log;
        const auto folder = options.logFolder.empty() ? ShowLogFolder::getDefault()
                                                      : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (options.logFolder.c_str()));

        if (! options.noLog)
        {
            std::string reason;
            log = ShowLogWriter::open (folder, reason);

            // The window is worth having all the same.
            if (log == nullptr)
                notes.addProblem (programName, "show log " + (options.logFolder.empty() ? folder.getFullPathName().toStdString() : options.logFolder) + ": " + reason);
        }

        // Where the show is, for the crew view and the control surfaces alike. Names that
        // do not go together leave all of them out, not the window.
        std::string namesProblem;
        auto names = CrewNames::read (options.departments, namesProblem);

        if (! names.has_value())
            notes.addProblem (programName, "department names left out: " + namesProblem);

        auto show = std::make_shared<ShowState> (names.value_or (CrewNames()));

        if (Outputs::Settings surfaces { options.companion, options.companionOsc, options.osc }; ! surfaces.isEmpty())
        {
            // Said from the outputs' own threads, which never wait for anyone.
            auto outputs = std::make_shared<Outputs> (surfaces, [programName] (const std::string& line)
            {
                Say::line (std::string (programName) + ": " + line);
            });

            for (const auto& line : outputs->getStartLines())
                notes.add (line);

            show->addListener (std::move (outputs));
        }

        // The crew view's history goes on from what the log kept.
        auto start = PublisherStart::read (log.get());
        std::unique_ptr<CrewView> crewView;

        if (! start.note.empty())
            notes.addProblem (programName, start.note);

        if (options.webPort != 0)
        {
            std::string reason;
            CrewView::Setup setup;
            setup.firstId = start.firstId;
            setup.logReader = start.reader;
            setup.restoreKept = true;
            setup.show = show;
            setup.report = { options.performanceGap, options.intervalGap, options.holdGap };
            crewView = CrewView::open (options.webPort, options.webBindAddress, reason, {}, std::move (setup));

            if (crewView == nullptr)
                notes.addProblem (programName, CrewView::describe (options.webPort, options.webBindAddress) + ": " + reason);
            else
                for (const auto& url : crewView->getUrls())
                    notes.add ("web view on " + url);
        }

        sources.publisher = std::make_unique<Publisher> (std::move (crewView), std::move (log), start.firstId,
                                                         [programName] (const std::string& notice)
                                                         {
                                                             Say::line (std::string (programName) + ": " + notice);
                                                         },
                                                         Publisher::defaultDiskPatience, show);

        // A loss from a session's participant is said at most once a second, with the
        // count of that second, and is a row of the crew view's history. The session
        // stops before the crew view goes.
        if (sources.session != nullptr)
            sources.sessionNews.lost = [programName, view = sources.publisher->getCrewView()] (const juce::String& participant, int numLost)
            {
                Say::counted (std::string (programName) + ": network MIDI: ", numLost, " packet(s) lost from " + participant.toStdString());

                if (view != nullptr)
                    view->note (juce::Time::getCurrentTime(), participant, std::to_string (numLost) + " packet(s) lost");
            };

        sources.sensing = std::make_shared<ActiveSensingBoard>();
        sources.alerts = watchAlerts (options, folder, names.value_or (CrewNames()), *sources.publisher, sources.sensing, programName);
        sources.publisher->getShow().addListener (sources.alerts);

        // A participant that leaves is an input gone, as a MIDI input unplugged is.
        if (sources.session != nullptr)
            sources.sessionNews.say = [say = sources.sessionNews.say, watch = std::weak_ptr<AlertWatch> (sources.alerts)] (const std::string& line)
            {
                say (line);

                if (const auto locked = watch.lock())
                    locked->sessionSaid (line);
            };

        return sources;
    }
}

int runMonitor (int argc, const char** argv, const char* programName, const char* details,
                MonitorApplicationFactory makeApplication, bool usesMachineMidiInputs)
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

    // A usage error ends the program before it runs: said at once, by this thread.
    if (commandLine.exitStatus)
    {
        for (const auto& problem : commandLine.problems)
            std::cerr << programName << ": " << problem << std::endl;

        return *commandLine.exitStatus;
    }

    // Whatever way the program ends, what waits to be said is given a short while.
    const Say::QuitAtEnd quitSaying;
    StartNotes notes;

    for (const auto& problem : commandLine.problems)
        notes.addProblem (programName, problem);

   #if JUCE_LINUX
    // Without a display, JUCE would run on with no window at all.
    if (const auto* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
    {
        Say::line (std::string (programName) + ": no display to show the window on (DISPLAY is not set); start it on the desktop,"
                   " or serve the crew view without a screen: cindravox-decode --midi --web 8080");
        return 1;
    }
   #endif

    auto sources = std::make_shared<MonitorSources> (openSources (commandLine.options, programName, notes));

    if (usesMachineMidiInputs && SystemMidiInputs().getAvailableDevices().isEmpty())
        notes.add (commandLine.options.followInputs ? "no MIDI inputs: waiting for one to be plugged in"
                                                    : "no MIDI inputs: plug one in and start again, or use --follow-inputs");

    auto display = std::make_shared<MonitorDisplay> (MonitorDisplay { commandLine.options.fullScreen, orderNotes (notes.notes) });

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
