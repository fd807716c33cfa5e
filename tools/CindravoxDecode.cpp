// cindravox-decode: prints what the Cindravox monitor would show for each MIDI Show
// Control message in a capture, a live stream, the machine's own MIDI inputs or MSC
// over Ethernet.

#include "CommandLine.h"
#include "HelperRoles.h"
#include "LineStream.h"
#include "LiveDecoder.h"
#include "Outputs.h"
#include "ReportFormats.h"
#include "ReportReader.h"
#include "Say.h"
#include "SurfaceOptions.h"
#include "ToolIdentity.h"

#include <csignal>
#include <iostream>

#if JUCE_WINDOWS
 #include <fcntl.h>
 #include <io.h>
#endif

namespace
{

    // The help prints this after the list of options. It states ports, defaults and exit statuses
    // that the code below and the classes it uses decide, so a change there has to be made here
    // too.
    const char* const details =
        "Prints what the Cindravox monitor would show for each MIDI Show Control message\n"
        "in each FILE, or in standard input when there is none or FILE is -, or, as the\n"
        "messages arrive, from every MIDI input of the machine (--midi, following inputs\n"
        "as they are plugged in and out) or from MSC over Ethernet on a UDP port (--udp,\n"
        "as grandMA2 and dot2 consoles send it; their default port is 6004).\n"
        "\n"
        "A FILE holds binary MIDI bytes (a .syx file or a raw stream) or text: hex bytes\n"
        "(optional 0x, pairs written together or apart) separated by blanks, commas or\n"
        "line ends, with # comments, as 'amidi -d' prints them; or the output of aseqdump,\n"
        "whose System Exclusive events are read and other lines ignored. From a pipe or a\n"
        "terminal, each message is printed as soon as it is complete.\n"
        "\n"
        "Examples:\n"
        "  amidi -p hw:1 -d | cindravox-decode --time\n"
        "  cindravox-decode --midi --time | tee show.log\n"
        "  cindravox-decode --udp 6004 --time\n"
        "  cindravox-decode --midi --web 8080\n"
        "  cindravox-decode --rtp-midi 5004 --time\n"
        "\n"
        "With --web, the live messages are also shown, read-only, on a web page for the\n"
        "crew: open http://ADDRESS:PORT/ in any browser on the network (the addresses are\n"
        "said at the start). It shows the last message as the monitor's window does, and\n"
        "the recent ones; /events is their live feed, /messages the kept ones as JSON.\n"
        "\n"
        "With --rtp-midi PORT, the tool is a network MIDI session (RTP-MIDI, as a Mac's\n"
        "Audio MIDI Setup and rtpMIDI for Windows make them) on control port PORT and the\n"
        "data port PORT+1, on every IPv4 interface: add it on the Mac or PC by one of the\n"
        "addresses it says at the start, connect, and what the show program sends to the\n"
        "session is decoded, each line naming its participant. --rtp-midi-connect\n"
        "HOST:PORT invites a session instead, and invites it again whenever it is lost.\n"
        "\n"
        "With --companion HOST[:PORT] (Companion's HTTP remote control, port 8000 by\n"
        "default), --companion-osc HOST[:PORT] (its OSC, port 12321) or --osc HOST:PORT\n"
        "(any OSC surface), each department's cue and last command, and the last message,\n"
        "are pushed the moment they change: as Companion's custom variables\n"
        "cindravox_NAME, cindravox_NAME_command and cindravox_last, and as\n"
        "/cindravox/department/KEY/cue, /cindravox/department/KEY/command and\n"
        "/cindravox/last. --department KEY=NAME (lighting.1.2=LX) gives a department the\n"
        "crew's name for it, on the web page and in the variables' names.\n"
        "\n"
        "With --log, the live messages are also written to the show log in DIR: one CSV\n"
        "file a day, YYYY-MM-DD.csv, that any spreadsheet opens. With --web too, the page\n"
        "starts with the newest messages of the log and serves its days under /log/.\n"
        "\n"
        "With a live input, what did not happen is said as an alert line on standard\n"
        "error (and with --json as a JSON line with \"alert\" on standard output), and on\n"
        "the web page: one department's GOs from two sources of which one has not matched\n"
        "the other's within 1 s (behind, then in step), and a MIDI input unplugged or a\n"
        "network MIDI participant that left (input gone, then back). With --reference\n"
        "WHEN and --log, tonight is compared with the performance of the log that holds\n"
        "WHEN (2026-01-01T19:32, with or without its offset), or the last one of the date\n"
        "(2026-01-01): cues skipped or gone back to, linked cues that did not follow, and\n"
        "cues that it never had.\n"
        "\n"
        "MIDI Time Code is read from every live input (MIDI inputs, network MIDI, full\n"
        "frames over UDP, a pipe on standard input; not from a file): each input's own.\n"
        "Its changes are lines of their own, never a line per frame: 'timecode\n"
        "01:00:10:05 25 fps running (SOURCE)', 'timecode stopped at T (SOURCE)' (quarter\n"
        "frames ceased after a full frame), 'timecode lost at T' (ceased without one),\n"
        "'timecode jumped to T', 'timecode: full frames only, at T', 'timecode rate 30\n"
        "fps at T'; with --json, JSON lines with \"timecode\" and \"change\". Drop-frame\n"
        "times have ; before the frames. Each MSC line ends with '| TC T' (\"timecode\" in\n"
        "JSON) where timecode ran as it arrived, and a time that the message carries\n"
        "(TIMED_GO, SET, SET_CLOCK) is said as '| time T' (\"mscTime\"). With --web, the\n"
        "page shows the timecode above the board and /state.json has it.\n"
        "\n"
        "With --midi and no MIDI input, it says so and waits for one to be plugged in.\n"
        "With --report DIR, prints the show report of the latest performance in the show\n"
        "log in DIR (or the one --from and --to mark, each a message's id or ISO 8601\n"
        "time): its acts, intervals, run and show time, holds, pauses and departments, as\n"
        "plain text for an e-mail. With --web and --log, the crew view serves it at\n"
        "/report/ (.csv, .txt and .json beside it).\n"
        "\n"
        "Exit status: 0 when every input was read (and after Ctrl-C), 1 when a file\n"
        "could not be read or the UDP or web port or the show log's folder could not be\n"
        "opened, 2 for a usage error or a line that is not hex (said with its number and\n"
        "skipped; the rest is decoded), 3 when --list-ports finds no MIDI input.\n";

    // Ctrl-C and SIGTERM end the reading and listening; what was decoded is printed.
    std::atomic<bool> stopRequested { false };
    // A signal handler may touch an atomic only where it is lock-free; with a lock inside, a
    // signal that came while the lock was held could hang the process.
    static_assert (std::atomic<bool>::is_always_lock_free);

    // Only sets the flag, since little else is allowed in a signal handler. The loops that read
    // look at it themselves: FileCaptureInput before each wait, decodeFiles before each file.
    void requestStop (int)
    {
        stopRequested = true;
    }

    // From this call on, Ctrl-C no longer ends the process by itself, so whatever runs long
    // afterwards has to look at stopRequested. The report and the list of ports return before it
    // and keep the system's default.
    void stopOnQuitSignals()
    {
        std::signal (SIGINT, requestStop);
        std::signal (SIGTERM, requestStop);
    }

    // The tool's output: decoded lines, handed to a writer of their own that a reader who
    // stops reading holds up alone. What could not wait is counted on standard error.
    struct ToolOutput
    {
        // The callback of out holds this, so the object must stay where it was made. Lines written
        // to out go into the queue of output, and lines written to err go to Say.
        ToolOutput()
            : output (LineOutput::makeSinkFor (1), makeSettings()),
              out ([this] (std::string line) { output.say (std::move (line)); }),
              err ([] (std::string line) { Say::line (std::move (line)); })
        {
        }

        // Static because it runs while the first member is being made, before the object is
        // complete. It sets the bounds of what may wait for the reader: 8192 lines and 1024 * 1024
        // = 1048576 bytes.
        static LineOutput::Settings makeSettings()
        {
            LineOutput::Settings settings;
            settings.limits.maxLines = 8192;
            settings.limits.maxBytes = 1024 * 1024;
            settings.name = "standard output";
            settings.programName = "cindravox-decode";
            settings.tell = [] (const std::string& line) { Say::line (line); };
            return settings;
        }

        // Before standard error, whose time it shares: what standard output had to drop is
        // said there.
        void finish()
        {
            // What the stream still holds must reach the queue before the queue is stopped.
            out.flush();
            const auto now = std::chrono::steady_clock::now();
            const auto deadline = now + Say::quitPatience;
            // For a file, a slow reader should still get the whole output, so the limit is a year,
            // in effect none. For live input it is the usual patience.
            output.stop (waitsForReader ? now + std::chrono::hours (24 * 365) : deadline);
            // Standard error gets what is left of the common deadline, but at least a fifth of the
            // patience. If output used up the full patience P, P/5 remains; if output stopped at
            // once, nearly all of P does.
            Say::quit (std::max (deadline, std::chrono::steady_clock::now() + Say::quitPatience / 5));
        }

        // Each return from main after the tool is made comes through here. The publisher, the
        // session and the log are declared later in main and so are destroyed earlier, which lets
        // what they say while closing still get out.
        ~ToolOutput()   { finish(); }

        // Decoding a file may wait for its reader, as any batch tool does; live inputs may not.
        void waitForReader (bool shouldWait)
        {
            // Kept for finish() as well, so the last call decides how long the end may take. With
            // several files, that is the last one opened.
            waitsForReader = shouldWait;
            output.setWhenFull (shouldWait ? LineOutput::WhenFull::wait : LineOutput::WhenFull::drop);
        }

        // Declared before out, whose callback writes into it: members are made in this order and
        // destroyed in reverse, so output is there as long as out is.
        LineOutput output;
        LineStream out, err;
        bool waitsForReader = false;
    };

    // Decodes the files in turn and returns the highest status of them. A file that cannot be
    // opened does not keep the others from being read: one missing, one with a bad line and one in
    // order give 1, 2 and 0, so 2. The options come by value because flushEachLine is set anew for
    // each file.
    int decodeFiles (const std::vector<std::string>& files, OutputOptions options, ToolOutput& tool)
    {
        int status = 0;

        for (const auto& file : files)
        {
            // A stop request leaves the remaining files unopened without changing the status, so
            // Ctrl-C on its own still ends with 0.
            if (stopRequested)
                break;

            std::string reason;
            const auto input = FileCaptureInput::open (file, &stopRequested, reason);
            const auto name = file == "-" ? std::string ("stdin") : file;

            if (input == nullptr)
            {
                tool.err << "cindravox-decode: " << name << ": " << reason << std::endl;
                status = std::max (status, 1);
                continue;
            }

            // A pipe or a terminal has someone watching, so each line is written through at once;
            // a file's lines may gather.
            options.flushEachLine = input->isLive();
            // Has to be set before decoding starts, since it decides whether a full queue waits
            // for the reader or drops lines.
            tool.waitForReader (! input->isLive());
            status = std::max (status, decodeCapture (*input, name, options, tool.out, tool.err));
        }

        return status;
    }
}

// Sets up in the order that the parts depend on: command line, output, one-off jobs, show log,
// show state, surfaces, crew view, publisher, alerts, and last the inputs. Later parts hold
// pointers to earlier ones, so their declarations cannot be moved freely; the end of main destroys
// them in reverse.
int main (int argc, char* argv[])
{
    // When the arguments ask for a helper's role, the process does that work alone and ends with
    // its status. It comes first because the parser below is set up for the tool's own options.
    if (const auto status = runHelperIfAsked (argc, argv))
        return *status;

   #if JUCE_WINDOWS
    // Lines end in LF on every system, as the tools that read them expect.
    _setmode (_fileno (stdout), _O_BINARY);
   #endif

    // Has to come before the first use of the standard streams; after it, C++ streams and C's
    // stdio no longer share their buffering, so output through both may come out of order.
    std::ios::sync_with_stdio (false);

    CLI::App app ("", "cindravox-decode");
    app.footer (details);
    app.set_version_flag ("--version", toolsVersion, "Print the version and exit");

    bool json = false, time = false, midi = false, listPorts = false;
    // 0 means that the option was not given. The range checks of --udp, --web and --rtp-midi start
    // at 1, so no user can ask for port 0, and the code below tests these ports against 0.
    int udpPort = 0;
    std::string bindAddress;
    std::vector<std::string> files;
    app.add_flag ("--json", json, "One JSON object per message instead of the monitor's texts");
    app.add_flag ("--time", time, "Put the local arrival time in front of each message");
    auto* midiFlag = app.add_flag ("--midi", midi, "Decode the machine's MIDI inputs until Ctrl-C");
    auto* udpOption = app.add_option ("--udp", udpPort, "Decode MSC over Ethernet arriving on this UDP port until Ctrl-C")
                         ->type_name ("PORT")->check (CLI::Range (1, 65535));
    // needs() makes an address without --udp a usage error instead of an option that is silently
    // ignored.
    app.add_option ("--bind", bindAddress, "With --udp, listen on this IPv4 address only, not on every interface")
        ->type_name ("ADDRESS")->check (CLI::ValidIPV4)->needs (udpOption);
    int webPort = 0;
    std::string webBindAddress;
    auto* webOption = app.add_option ("--web", webPort, "Also show the live messages on a read-only web page on this port (not with FILE)")
                         ->type_name ("PORT")->check (CLI::Range (1, 65535));
    app.add_option ("--web-bind", webBindAddress, "With --web, serve on this IPv4 address only, not on every interface")
        ->type_name ("ADDRESS")->check (CLI::ValidIPV4)->needs (webOption);
    int rtpMidiPort = 0;
    std::string rtpMidiName;
    std::vector<std::string> rtpMidiConnect, rtpMidiAllow;
    bool noAnnounce = false;
    // Ends at 65534 because the session also takes the next port for data: 65534 + 1 = 65535 is
    // the highest there is.
    auto* rtpMidiOption = app.add_option ("--rtp-midi", rtpMidiPort, "Decode what network MIDI sessions (a Mac's, rtpMIDI's) send: be one on this control port and the next, until Ctrl-C")
                             ->type_name ("PORT")->check (CLI::Range (1, 65534));
    auto* nameOption = app.add_option ("--rtp-midi-name", rtpMidiName, "With --rtp-midi or --rtp-midi-connect, the session's name (default: Cindravox and the machine's name)")
                          ->type_name ("NAME");
    auto* connectOption = app.add_option ("--rtp-midi-connect", rtpMidiConnect, "Invite this network MIDI session, and keep it; may be given several times")
                             ->type_name ("HOST:PORT")->check (CLI::Validator ([] (std::string& text)
                             {
                                 // An empty string tells the parser that the value is good, and
                                 // any other text is the error shown. Since each value is parsed
                                 // here, the session's setup further down can take the result of
                                 // parse() without testing it.
                                 return RtpMidiPeer::parse (text).has_value() ? std::string() : "not HOST:PORT with a port from 1 to 65534: " + text;
                             }, "HOST:PORT"));
    // Either option is enough. Two calls of needs() would ask for both.
    needsAnyOf (app, nameOption, { rtpMidiOption, connectOption });
    app.add_option ("--rtp-midi-allow", rtpMidiAllow, "With --rtp-midi, accept invitations only from these IPv4 addresses; may be given several times")
        ->type_name ("ADDRESS[/PREFIX]")->needs (rtpMidiOption)->check (CLI::Validator ([] (std::string& text)
        {
            // The same bargain as with --rtp-midi-connect: a value that passes here can be parsed
            // again later without a test.
            return RtpMidiAllowed::parse (text).has_value() ? std::string() : "not an IPv4 address or ADDRESS/PREFIX: " + text;
        }, "ADDRESS[/PREFIX]"));
    app.add_flag ("--no-announce", noAnnounce, "With --rtp-midi, do not announce the session on the network")->needs (rtpMidiOption);
    std::string logFolder;
    auto* logOption = app.add_option ("--log", logFolder, "Also write the live messages to the show log in this folder (not with FILE)")
                         ->type_name ("DIR");
    std::string referenceWhen;
    auto* referenceOption = app.add_option ("--reference", referenceWhen, "With --log and a live input, compare tonight with the performance of the log at WHEN (a date, or a date and time) and say what did not happen")
                               ->type_name ("WHEN")->needs (logOption);
    std::vector<std::string> departments;
    Outputs::Settings surfaces;
    // The options are handed back so that they can be made to exclude FILE and --report below. The
    // parser writes into departments and surfaces, which therefore have to live until it has run.
    const auto surfaceOptions = addSurfaceOptions (app, departments, surfaces.companion, surfaces.companionOsc, surfaces.osc);
    app.add_flag ("--list-ports", listPorts, "List the machine's MIDI inputs and exit");
    std::string reportFolder, reportFrom, reportTo;
    ReportSettings reportSettings;
    auto* reportOption = app.add_option ("--report", reportFolder, "Print the show report of the latest performance in the show log in this folder, and exit")
                            ->type_name ("DIR");
    // Shared by --from and --to, so that a mistyped id or time is a usage error before the log is
    // read.
    const auto isMessageRef = CLI::Validator ([] (std::string& text)
    {
        return MessageRef::parse (text).has_value() ? std::string() : "not a message's id or an ISO 8601 time: " + text;
    }, "ID|TIME");
    app.add_option ("--from", reportFrom, "With --report, the performance's first message")->type_name ("ID|TIME")->check (isMessageRef)->needs (reportOption);
    app.add_option ("--to", reportTo, "With --report, the performance's last message")->type_name ("ID|TIME")->check (isMessageRef)->needs (reportOption);
    // The gaps run from 0.1 minutes, which is 6 seconds, to 10080 minutes, which is 7 * 24 * 60, a
    // week. The help shows the defaults that ReportSettings holds at this point.
    app.add_option ("--performance-gap", reportSettings.performanceGapMinutes, "The show report: a quiet spell this long ends a performance (minutes)")
        ->type_name ("MINUTES")->check (CLI::Range (0.1, 10080.0))->capture_default_str();
    app.add_option ("--interval-gap", reportSettings.intervalGapMinutes, "The show report: a quiet spell this long ends an act (minutes)")
        ->type_name ("MINUTES")->check (CLI::Range (0.1, 10080.0))->capture_default_str();
    app.add_option ("--hold-gap", reportSettings.holdGapMinutes, "The show report: a quiet spell longer than this inside an act is a pause (minutes)")
        ->type_name ("MINUTES")->check (CLI::Range (0.1, 10080.0))->capture_default_str();
    // A named FILE cannot be combined with live inputs, the web page, the log or a report.
    // Standard input read for want of a FILE is not touched by this, so a pipe can still be shown
    // with --web or kept with --log.
    auto* fileOption = app.add_option ("FILE", files, "Captures to decode; - is standard input")->type_name ("")
                          ->excludes (midiFlag)->excludes (udpOption)->excludes (webOption)->excludes (logOption)
                          ->excludes (rtpMidiOption)->excludes (connectOption)->excludes (reportOption)->excludes (referenceOption);
    // FILE is missing from this list because the line above already excludes --report.
    reportOption->excludes (midiFlag)->excludes (udpOption)->excludes (webOption)->excludes (logOption)
        ->excludes (rtpMidiOption)->excludes (connectOption)->excludes (referenceOption);

    for (auto* option : surfaceOptions)
    {
        fileOption->excludes (option);
        reportOption->excludes (option);
    }

    // A status means that the tool is to end now. No port, folder or output thread of the code
    // below has been opened yet.
    if (const auto status = parseCommandLine (app, argc, argv))
        return *status;

    // The publisher, the alerts and the timecode board are filled in later, once it is known which
    // kind of input is read.
    OutputOptions options;
    options.format = json ? CaptureFormat::json : CaptureFormat::text;
    options.withTime = time;

    // The tool's MIDI client is named after it, not after JUCE.
    const auto identity = makeToolIdentity ("cindravox-decode", toolsVersion);


    // Whatever way the tool ends, what waits to be said is given a short while: first
    // its output, whose drops are said on standard error, then standard error.
    ToolOutput tool;

    // A batch job: the report is made and printed here, at the end, all at once.
    if (! reportFolder.empty())
    {
        // The report is written in one go and could outgrow the queue; waiting for the reader
        // keeps lines from being dropped.
        tool.waitForReader (true);
        // A relative folder is taken from the current directory, and an absolute path is used as
        // it stands. juce::File's own constructor expects absolute paths only.
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (reportFolder.c_str()));

        if (! folder.isDirectory())
        {
            Say::line ("cindravox-decode: show log " + reportFolder + ": no such folder");
            return 1;
        }

        // The choices are passed on in the form of a web query. --from A with --to B gives
        // "from=A&to=B", and --to B alone gives "to=B". Encoding keeps signs such as & inside a
        // value from being read as part of the query.
        std::string query;

        if (! reportFrom.empty())
            query += "from=" + ReportQuery::encode (reportFrom);

        if (! reportTo.empty())
            query += (query.empty() ? "to=" : "&to=") + ReportQuery::encode (reportTo);

        tool.out << ReportFormats::toText (ReportReader::makeReport (folder, reportSettings, ReportChoices::parse (query))) << std::flush;
        return 0;
    }

    if (listPorts)
    {
        tool.waitForReader (true);
        SystemMidiInputs ports;

        // The number of inputs found decides the status: none gives 3, so that a script can tell
        // an empty list from a failure.
        if (listMidiInputs (ports, tool.out) == 0)
        {
            Say::line ("cindravox-decode: no MIDI inputs");
            return 3;
        }

        return 0;
    }

    std::optional<ReferencePerformance::When> when;

    // Read before the log and the ports are opened, so that a mistake in WHEN ends the tool with 2
    // and leaves nothing behind.
    if (! referenceWhen.empty())
    {
        std::string reason;
        when = ReferencePerformance::When::parse (referenceWhen, reason);

        if (! when.has_value())
        {
            std::cerr << "cindravox-decode: --reference: " << reason << std::endl;
            return 2;
        }
    }

    stopOnQuitSignals();

    std::unique_ptr<ShowLogWriter> log;

    if (! logFolder.empty())
    {
        std::string reason;
        // Opened this early because the publisher's start, the crew view's history and the
        // reference are all taken from the log.
        log = ShowLogWriter::open (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (logFolder.c_str())), reason);

        if (log == nullptr)
        {
            Say::line ("cindravox-decode: show log " + logFolder + ": " + reason);
            return 1;
        }
    }

    std::string namesProblem;
    const auto names = CrewNames::read (departments, namesProblem);

    // A department's name that cannot be read is a usage error, hence 2 and not 1.
    if (! names.has_value())
    {
        Say::line ("cindravox-decode: " + namesProblem);
        return 2;
    }

    // Where the show is, for the crew view and the control surfaces alike.
    auto show = std::make_shared<ShowState> (*names);

    if (! surfaces.isEmpty())
    {
        // Said from the outputs' own threads, which never wait for anyone.
        auto outputs = std::make_shared<Outputs> (surfaces, [] (const std::string& line)
        {
            Say::line ("cindravox-decode: " + line);
        });

        // Said before the outputs are handed over, since the move below leaves this pointer empty.
        for (const auto& line : outputs->getStartLines())
            Say::line (line);

        // The show shares ownership from here on, so the outputs live at least as long as it keeps
        // its listeners.
        show->addListener (std::move (outputs));
    }

    // The crew view's history goes on from what the log kept.
    auto start = PublisherStart::read (log.get());
    // Stays null without --web. Once it is moved into the publisher, it is reached through
    // getCrewView().
    std::unique_ptr<CrewView> crewView;

    if (! start.note.empty())
        std::cerr << "cindravox-decode: " << start.note << std::endl;

    if (webPort != 0)
    {
        std::string reason;
        CrewView::Setup setup;
        // The publisher below gets the same first id, so the page and the publisher count on from
        // the same place after a restart.
        setup.firstId = start.firstId;
        setup.logReader = start.reader;
        setup.restoreKept = true;
        setup.show = show;
        setup.report = reportSettings;
        // Fails where the port or address cannot be opened; the reason is then said together with
        // the address asked for, and the tool ends with 1.
        crewView = CrewView::open (webPort, webBindAddress, reason, {}, std::move (setup));

        if (crewView == nullptr)
        {
            Say::line ("cindravox-decode: " + CrewView::describe (webPort, webBindAddress) + ": " + reason);
            return 1;
        }

        for (const auto& url : crewView->getUrls())
            Say::line ("web view on " + url);
    }

    // Takes over the crew view and the log, either of which may be null. Both local pointers are
    // empty after this, so the code below asks the publisher for them.
    Publisher publisher (std::move (crewView), std::move (log), start.firstId, [] (const std::string& notice)
    {
        Say::line ("cindravox-decode: " + notice);
    }, Publisher::defaultDiskPatience, show);

    // With nowhere to pass messages on to, options.publisher stays null, and decodeCapture then
    // neither builds a ShownMessage nor, without --time, reads the clock. The live branch sets it
    // regardless, because the alerts watch the publisher's show.
    if (publisher.getCrewView() != nullptr || publisher.getLog() != nullptr || ! surfaces.isEmpty())
        options.publisher = &publisher;

    // What did not happen: a source behind, an input gone, and with a reference what
    // tonight missed of it. The reference is read on the watch's own thread.
    AlertWatch::Setup alerts;
    alerts.names = { names->byKey };

    // The parser lets --reference through only together with --log, whose folder is read here.
    if (! referenceWhen.empty())
    {
        // A reader of its own, stopped with the watch, whatever the crew view's does.
        auto reader = ShowLogReader::open (publisher.getLog()->getFolder());
        // Holds the reader itself and a copy of the time asked for, since it runs later and on
        // another thread.
        alerts.readReference = [reader, when = *when]
        {
            return ReferencePerformance::read (*reader, when, ReferencePerformance::defaultPatience);
        };
        // Shares the same reader, so that a long read of the log can be ended when the watch stops
        // instead of holding up the end of the tool.
        alerts.stopReading = [reader] { reader->stop(); };
    }

    {
        // Plain pointers are enough for the callbacks: the publisher owns both objects and is
        // declared before alerts, so it outlives them. Either may be null, and with neither, no
        // alert callback is set.
        auto* view = publisher.getCrewView();
        auto* showLog = publisher.getLog();

        // Into the log writer's queue: the disk is its thread's.
        if (view != nullptr || showLog != nullptr)
            alerts.alert = [view, showLog] (const Alert& alert)
            {
                if (view != nullptr)
                    view->alert (alert.toJson());

                if (showLog != nullptr)
                    showLog->writeAlert (alert.toLogEntry());
            };
    }

    // Without a page there is nothing to tell, and both callbacks stay empty. At the start of a
    // performance the page drops the alerts it showed for the one before.
    if (auto* view = publisher.getCrewView())
    {
        alerts.reference = [view] (const std::string& text, bool) { view->setReference (text); };
        alerts.performanceBegins = [view] { view->clearAlerts(); };
    }

    std::unique_ptr<RtpMidiSession> session;

    // Inviting alone is enough to need a session, even with no port of its own given.
    if (rtpMidiPort != 0 || ! rtpMidiConnect.empty())
    {
        RtpMidiSession::Settings settings;
        // Is 0 when the session only invites others.
        settings.port = rtpMidiPort;
        settings.name = juce::String::fromUTF8 (rtpMidiName.c_str());

        // parse() gives an optional; the validator of the option has already refused each text for
        // which it would be empty.
        for (const auto& peer : rtpMidiConnect)
            settings.connect.push_back (*RtpMidiPeer::parse (peer));

        for (const auto& range : rtpMidiAllow)
            settings.allow.push_back (*RtpMidiAllowed::parse (range));

        // A session that only invites others has no fixed port to announce.
        settings.announce = rtpMidiPort != 0 && ! noAnnounce;

        std::string reason;
        session = RtpMidiSession::open (std::move (settings), reason);

        // A session that cannot be opened ends the tool with 1, as a UDP or web port does, before
        // any decoding starts.
        if (session == nullptr)
        {
            Say::line ("cindravox-decode: " + reason);
            return 1;
        }

        for (const auto& line : session->getStartLines())
            Say::line (line);
    }

    // One live input is enough to take this branch, and several may run side by side. Without one,
    // the tool goes on to files or standard input.
    if (midi || udpPort != 0 || session != nullptr)
    {
        // The receiver and the inputs live in this block, as decodeLive gets only pointers to them
        // and has returned before they are destroyed.
        std::unique_ptr<UdpReceiver> udp;
        SystemMidiInputs ports;

        if (udpPort != 0)
        {
            std::string reason;
            udp = UdpReceiver::open (udpPort, bindAddress, reason);

            if (udp == nullptr)
            {
                Say::line ("cindravox-decode: " + UdpReceiver::describe (udpPort, bindAddress).toStdString() + ": " + reason);
                return 1;
            }
        }

        // alerts is a local of main and is lent by its address, which holds because decodeLive
        // returns before main does.
        options.alerts = &alerts;
        options.publisher = &publisher;
        // A null pointer stands for an input that was not asked for. The timecode board is the
        // show's own, so timecode from live inputs reaches whatever else reads the show.
        // stopRequested is the flag that the signal handler sets.
        return decodeLive ({ midi ? &ports : nullptr, udp.get(), session.get(), std::chrono::milliseconds (500), show->getTimecode() },
                           options, tool.out, tool.err, stopRequested);
    }

    // A pipe's timecode is the show's, as a live input's is; a file's is not read.
    options.timecode = show->getTimecode();
    // With no FILE, the list is a single "-", which decodeFiles opens as standard input and names
    // "stdin" in its messages.
    return decodeFiles (files.empty() ? std::vector<std::string> { "-" } : files, options, tool);
}
