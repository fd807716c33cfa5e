/*
 * Feeds options files and argument lists to readMonitorCommandLine and checks the options,
 * problems, exit status and printed text that come back. Most tests build a Fixture, which writes
 * options.ini into its own folder; its read goes through readWith, which makes an argv and returns
 * a Run. Two kinds of mistake are kept apart: those in the file end up in problems and leave
 * exitStatus empty, so the monitor starts, while those of the command line's usage give exit
 * status 2. Options are mostly compared as the text that describe makes of them.
 */
#include "../app/MonitorOptions.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    // The blank goes in front of a text only once something has been collected, so { "a", "b" }
    // gives "a b" and an empty list gives "". The order of the list is kept, so describe tells two
    // orders apart.
    std::string joined (const std::vector<std::string>& texts)
    {
        std::string all;

        for (const auto& text : texts)
            all += (all.empty() ? "" : " ") + text;

        return all;
    }

    // Puts the options into one text, so that a single EXPECT_EQ compares them and a failure
    // prints both sides readably. A field that is added to MonitorOptions has to be added here
    // too, or the comparisons made through this text don't notice it.
    std::string describe (const MonitorOptions& o)
    {
        std::ostringstream out;
        // Texts stand in quotes so that an empty one still shows, as in bind ''. Flags come out as
        // 0 or 1.
        out << "udp " << o.udpPort << " bind '" << o.bindAddress << "' web " << o.webPort
            << " web-bind '" << o.webBindAddress << "' follow " << o.followInputs << " fullscreen " << o.fullScreen
            << " log '" << o.logFolder << "' no-log " << o.noLog << " rtp-midi " << o.rtpMidiPort << " '" << o.rtpMidiName
            << "' connect '" << joined (o.rtpMidiConnect) << "' allow '" << joined (o.rtpMidiAllow)
            << "' no-announce " << o.noAnnounce
            << " departments '" << joined (o.departments) << "' companion '" << joined (o.companion)
            << "' companion-osc '" << joined (o.companionOsc) << "' osc '" << joined (o.osc) << "'"
            << " reference '" << o.reference << "'";
        return out.str();
    }

    // Port 0 and an empty text are what the cases expect for an option that was not given. Network
    // MIDI, crew names, control surfaces and the reference have no parameter here and keep their
    // defaults; cases that need them set them afterwards in a lambda.
    MonitorOptions makeOptions (int udp, std::string bind, int web, std::string webBind, bool follow, bool fullScreen,
                                std::string logFolder = {}, bool noLog = false)
    {
        MonitorOptions options;
        options.followInputs = follow;
        options.udpPort = udp;
        options.bindAddress = std::move (bind);
        options.webPort = web;
        options.webBindAddress = std::move (webBind);
        options.fullScreen = fullScreen;
        options.logFolder = std::move (logFolder);
        options.noLog = noLog;
        return options;
    }

    // The outcome of one reading: the result, and whatever was written to the stream meanwhile,
    // which is where --print-options puts its text.
    struct Run
    {
        MonitorCommandLine result;
        std::string printed;
    };

    // The arguments are passed without a program name and taken by value, because the name is put
    // in front of them here.
    Run readWith (const juce::File& defaultFile, std::vector<std::string> arguments)
    {
        // This has to come before the pointers are collected: inserting moves the strings, and
        // pointers taken earlier would no longer be valid.
        arguments.insert (arguments.begin(), "Cindravox");
        // The pointers lead into the strings of arguments, which must stay unchanged and alive
        // until the call below has returned.
        std::vector<const char*> argv;

        for (const auto& argument : arguments)
            argv.push_back (argument.c_str());

        std::ostringstream out;
        auto result = readMonitorCommandLine ((int) argv.size(), argv.data(), "Cindravox", "", defaultFile, out);
        return { std::move (result), out.str() };
    }

    // One options file in a folder of its own, so tests and cases don't see each other's files.
    // The file is always called options.ini, which is the name the expected problems begin with.
    struct Fixture
    {
        Fixture (const std::string& text)
        {
            // Written as raw bytes, so that the byte order mark and the CR LF line ends of some
            // cases reach the reader exactly as they stand in the test.
            file.replaceWithData (text.data(), text.size());
        }

        // Each call reads the file anew, so one fixture can be read several times with different
        // arguments.
        Run read (std::vector<std::string> arguments = {}) const    { return readWith (file, std::move (arguments)); }

        // Declared before file, because members are initialised in the order of their declaration
        // and file's initialiser already uses folder.
        TemporaryFolder folder;
        juce::File file = folder.getChildFile ("options.ini");
    };
}

// Each case gives a file, the arguments beside it, and the options and problems both should lead
// to. Whatever is wrong in the file, the exit status stays empty.
TEST (MonitorOptions, TheFileAndTheCommandLineTogether)
{
    struct Case
    {
        const char* what;
        std::string file;
        std::vector<std::string> arguments;
        MonitorOptions expected;
        // The complete texts in the order they are reported; an empty list means that nothing may
        // be reported.
        std::vector<std::string> problems;
    };

    const Case cases[] =
    {
        { "every option from the file",
          "web = 8080\nweb-bind = 127.0.0.1\nudp = 6004\nbind = 127.0.0.20\nfollow-inputs = true\nfullscreen = true\n", {},
          makeOptions (6004, "127.0.0.20", 8080, "127.0.0.1", true, true), {} },
        { "quoted values, and no spaces around =",
          "web=8080\n\"bind\" = \"127.0.0.20\"\nudp = 6004\n", {},
          makeOptions (6004, "127.0.0.20", 8080, "", false, false), {} },
        { "the command line wins, option by option",
          "web = 8080\nudp = 6004\nfollow-inputs = true\n", { "--web", "9090", "--fullscreen" },
          makeOptions (6004, "", 9090, "", true, true), {} },
        { "a flag in the file set false",
          "follow-inputs = false\nfullscreen\n", {},
          makeOptions (0, "", 0, "", false, true), {} },
        { "comments, blank lines, a [default] section and a comment after a value",
          "# the crew view\n\n   ; and MSC over Ethernet\n[default]\nweb = 8080   # for the phones\n", {},
          makeOptions (0, "", 8080, "", false, false), {} },
        { "the last of two lines wins, and the earlier is said",
          "web = 8080\nweb = 9090\n", {},
          makeOptions (0, "", 9090, "", false, false), { "options.ini line 1: \"web\" is given again on line 2, which is used instead" } },
        { "Notepad's byte order mark and CR LF line ends",
          "\xef\xbb\xbfweb = 8080\r\nfullscreen = true\r\n", {},
          makeOptions (0, "", 8080, "", false, true), {} },
        { "an unknown name is left out, the rest used",
          "web = 8080\n\nwbe = 9090\nudp = 6004\n", {},
          makeOptions (6004, "", 8080, "", false, false), { "options.ini line 3: unknown option \"wbe\"" } },
        { "an option of another section is unknown",
          "[network]\nweb = 8080\n", {},
          makeOptions (0, "", 0, "", false, false), { "options.ini line 2: unknown option \"network.web\"" } },
        { "a line that is not an option",
          "udp = 6004\nplease show the cues\n", {},
          makeOptions (6004, "", 0, "", false, false), { "options.ini line 2: not an option: \"please show the cues\"" } },
        { "an option without its value",
          "web\nudp = 6004\n", {},
          makeOptions (6004, "", 0, "", false, false), { "options.ini line 1: no value for \"web\"" } },
        { "what only the command line takes is unknown in the file",
          "options = other.ini\nprint-options = true\n", {},
          makeOptions (0, "", 0, "", false, false),
          { "options.ini line 1: unknown option \"options\"", "options.ini line 2: unknown option \"print-options\"" } },
        { "an option that needs another missing from both",
          "bind = 127.0.0.20\nweb = 8080\n", {},
          makeOptions (0, "", 8080, "", false, false), { "options.ini line 1: \"bind\" needs \"udp\"" } },
        { "an option that needs one from the command line",
          "bind = 127.0.0.20\n", { "--udp", "6004" },
          makeOptions (6004, "127.0.0.20", 0, "", false, false), {} },
        { "the show log's folder from the file, and turned off from the command line",
          "log = /srv/show log\n", { "--no-log", "--no-options" },
          makeOptions (0, "", 0, "", false, false, "", true), {} },
        { "the show log's folder, and turned off, in the file",
          "log = \"/srv/show log\"\nno-log = false\n", {},
          makeOptions (0, "", 0, "", false, false, "/srv/show log", false), {} },
        { "network MIDI sessions from the file, several of them",
          "rtp-midi = 5004\nrtp-midi-name = \"Stage left\"\nrtp-midi-connect = [\"10.0.0.7:5004\", \"desk.local:5008\"]\nrtp-midi-allow = 10.0.0.0/24\nno-announce = true\n", {},
          [] { auto o = makeOptions (0, "", 0, "", false, false);
               // makeOptions has no parameters for these, so they are set on its result. The two
               // sessions stand in one bracketed list in the file and are expected in the same
               // order.
               o.rtpMidiPort = 5004; o.rtpMidiName = "Stage left"; o.rtpMidiConnect = { "10.0.0.7:5004", "desk.local:5008" };
               o.rtpMidiAllow = { "10.0.0.0/24" }; o.noAnnounce = true; return o; }(), {} },
        { "a session to invite that is no HOST:PORT is left out",
          "rtp-midi-connect = desk\nweb = 8080\n", {},
          makeOptions (0, "", 8080, "", false, false), { "options.ini line 1: rtp-midi-connect: \"desk\" is not HOST:PORT; expected a name or address, a colon and a port number from 1 to 65534" } },
        { "a session's name without a session to be or to invite",
          "rtp-midi-name = \"Stage left\"\nweb = 8080\n", {},
          makeOptions (0, "", 8080, "", false, false), { "options.ini line 1: \"rtp-midi-name\" needs \"rtp-midi\" or \"rtp-midi-connect\"" } },
        { "a session's name, with the session to invite from the command line",
          "rtp-midi-name = \"Stage left\"\n", { "--rtp-midi-connect", "10.0.0.7:5004" },
          [] { auto o = makeOptions (0, "", 0, "", false, false);
               // No rtp-midi port is set here: a session to invite is enough for the name to be
               // accepted, even when it comes from the command line.
               o.rtpMidiName = "Stage left"; o.rtpMidiConnect = { "10.0.0.7:5004" }; return o; }(), {} },
        { "crew names and control surfaces, from the file and from the command line",
          "department = lighting.1.2=LX\ndepartment = sound.1=SQ\ncompanion = 127.0.0.1\nosc = tablet.local:9000\n",
          { "--companion-osc", "companion.local", "--companion-osc", "[::1]:12321" },
          [] { auto o = makeOptions (0, "", 0, "", false, false);
               // Two department lines add up instead of the later replacing the earlier, unlike
               // web, which takes one value.
               o.departments = { "lighting.1.2=LX", "sound.1=SQ" }; o.companion = { "127.0.0.1" };
               // A companion-osc value may do without a port, as "companion.local" does, while osc
               // requires one: a later case has "tablet" left out for that reason.
               o.companionOsc = { "companion.local", "[::1]:12321" }; o.osc = { "tablet.local:9000" }; return o; }(), {} },
        { "a value with blanks and no quotes is the rest of its line, and a list in brackets is a list",
          "department = process-control.3.1=Fly Rail  # the flys\ndepartment = [\"sound.1=SQ\", \"video.1=Screens\"]\n"
          "log = /srv/show log\nrtp-midi-connect = desk.local:5004\nrtp-midi-name = Stage left\n", {},
          [] { auto o = makeOptions (0, "", 0, "", false, false, "/srv/show log");
               // The unquoted value ends before the comment and loses the blanks in front of it,
               // so "Fly Rail  # the flys" becomes "Fly Rail". The list on the next line then adds
               // its two entries behind it.
               o.departments = { "process-control.3.1=Fly Rail", "sound.1=SQ", "video.1=Screens" };
               o.rtpMidiConnect = { "desk.local:5004" }; o.rtpMidiName = "Stage left"; return o; }(), {} },
        { "a crew name for what is no department's key, and an OSC surface without a port, are left out",
          "department = Lighting=LX\nosc = tablet\nweb = 8080\n", {},
          makeOptions (0, "", 8080, "", false, false),
          { "options.ini line 1: department: not a department's key (lighting.1.2, sound.1): \"Lighting\"",
            "options.ini line 2: osc: not HOST:PORT with a port from 1 to 65535: tablet" } },
        { "an option of the command line that needs one from the file",
          "web = 8080\n", { "--web-bind", "127.0.0.1" },
          makeOptions (0, "", 8080, "127.0.0.1", false, false), {} },
        { "the reference performance from the file, a date and time with its offset",
          "reference = 2026-01-01T19:32+01:00\nweb = 8080\n", {},
          [] { auto o = makeOptions (0, "", 8080, "", false, false); o.reference = "2026-01-01T19:32+01:00"; return o; }(), {} },
        { "a date and time with a space, quoted in the file",
          "reference = \"2026-01-02 19:32\"\n", {},
          [] { auto o = makeOptions (0, "", 0, "", false, false); o.reference = "2026-01-02 19:32"; return o; }(), {} },
        { "the reference from the command line wins over the file's",
          "reference = 2026-01-01\n", { "--reference", "2026-01-02 19:32" },
          [] { auto o = makeOptions (0, "", 0, "", false, false); o.reference = "2026-01-02 19:32"; return o; }(), {} },
        { "a reference that is no date is left out, the rest used",
          "web = 8080\nreference = friday\n", {},
          makeOptions (0, "", 8080, "", false, false),
          { "options.ini line 2: reference: not an ISO 8601 date or date and time (2026-01-01, 2026-01-01T19:32, 2026-01-01T19:32+01:00): friday" } },
        { "a reference on no such date is left out",
          "reference = 2026-13-01\nweb = 8080\n", {},
          makeOptions (0, "", 8080, "", false, false), { "options.ini line 1: reference: no such date or time: 2026-13-01" } },
    };

    for (const auto& c : cases)
    {
        Fixture fixture (c.file);
        const auto run = fixture.read (c.arguments);

        // exitStatus is an optional, and this holds only when it is empty. A status of 0 would
        // fail here, since it means that the program ends rather than starts.
        EXPECT_FALSE (run.result.exitStatus) << c.what;
        EXPECT_EQ (describe (run.result.options), describe (c.expected)) << c.what;
        // Compares number, order and wording at once, so a reworded message needs its expected
        // text changed here as well.
        EXPECT_EQ (run.result.problems, c.problems) << c.what;
    }
}

// Each bad line must cost only itself: the good line before it still counts, and exactly one
// problem is reported.
TEST (MonitorOptions, BadValuesAreLeftOutWithTheirLine)
{
    // Among them are a word for a number, a port above 65535, port 0, a name for an address, a
    // word for a flag and a list for a single value. bind also lacks its udp here, yet the single
    // problem allowed below means that a value already left out isn't reported a second time for
    // that.
    const char* const badLines[] = { "web = eighty", "web = 70000", "udp = 0", "bind = localhost",
                                     "follow-inputs = maybe", "web = [8080, 9090]" };

    for (const auto* bad : badLines)
    {
        Fixture fixture (std::string ("fullscreen = true\n") + bad + "\n");
        const auto run = fixture.read();

        EXPECT_FALSE (run.result.exitStatus) << bad;
        EXPECT_TRUE (run.result.options.fullScreen) << bad;
        EXPECT_EQ (run.result.options.webPort, 0) << bad;
        EXPECT_EQ (run.result.options.udpPort, 0) << bad;
        // An ASSERT, because the next line reads problems[0], which doesn't exist in an empty
        // list.
        ASSERT_EQ (run.result.problems.size(), 1u) << bad;
        // With a start position of 0, rfind looks at the very beginning only: it returns 0 when
        // the text starts with the prefix and npos otherwise.
        EXPECT_EQ (run.result.problems[0].rfind ("options.ini line 2: ", 0), 0u) << run.result.problems[0];
    }
}

// Looks at the options that may be given several times and at the full wording of each problem,
// including what was expected instead.
TEST (MonitorOptions, RepeatedAndMalformedOptionsAreSaidWithTheirLineAndWhatIsExpected)
{
    struct Case
    {
        const char* what;
        std::string file;
        // Compared as lists rather than through describe, so the borders between the values count
        // too.
        std::vector<std::string> connect, allow;
        // 0 when no valid web line is left, as after "web = 70000" alone.
        int web;
        std::vector<std::string> problems;
    };

    const Case cases[] =
    {
        { "each line of an option given several times adds to it",
          "rtp-midi = 5004\nrtp-midi-allow = 10.0.0.0/24\nrtp-midi-connect = desk.local:5004\nrtp-midi-allow = 192.168.1.7\n"
          "rtp-midi-connect = 10.0.0.7:5008\n",
          { "desk.local:5004", "10.0.0.7:5008" }, { "10.0.0.0/24", "192.168.1.7" }, 0, {} },
        { "a list and a line of the same option",
          "rtp-midi = 5004\nrtp-midi-allow = [\"10.0.0.0/24\", \"10.0.1.0/24\"]\nrtp-midi-allow = 10.0.2.9\n",
          {}, { "10.0.0.0/24", "10.0.1.0/24", "10.0.2.9" }, 0, {} },
        { "a bad line of several is left out, the others kept",
          "rtp-midi = 5004\nrtp-midi-allow = 10.0.0.0/24\nrtp-midi-allow = stage\nrtp-midi-allow = 10.0.2.9\n",
          {}, { "10.0.0.0/24", "10.0.2.9" }, 0,
          { "options.ini line 3: rtp-midi-allow: \"stage\" is not an IPv4 address or ADDRESS/PREFIX; expected one like 10.0.0.7 or 10.0.0.0/24" } },
        { "a port that is not a number",
          "udp = abc\nweb = 8080\n", {}, {}, 8080,
          { "options.ini line 1: udp: \"abc\" is not a number; expected a port number from 1 to 65535" } },
        { "a port out of range",
          "web = 70000\nrtp-midi = 65535\n", {}, {}, 0,
          { "options.ini line 1: web: 70000 is out of range; expected a port number from 1 to 65535",
            "options.ini line 2: rtp-midi: 65535 is out of range; expected a port number from 1 to 65534" } },
        { "a flag that is neither true nor false",
          "fullscreen = maybe\nweb = 8080\n", {}, {}, 8080,
          { "options.ini line 1: fullscreen: \"maybe\" is neither true nor false; expected true or false" } },
        { "an address that is no IPv4 address",
          "web = 8080\nweb-bind = stage-pc\n", {}, {}, 8080,
          { "options.ini line 2: web-bind: \"stage-pc\" is not an IPv4 address; expected four numbers like 192.168.1.20" } },
        { "two values for an option that takes one",
          "web = [8080, 9090]\n", {}, {}, 0, { "options.ini line 1: web: takes one value, not 2" } },
        { "problems in the order of their lines, whatever they are",
          "rtp-midi-allow = 10.0.0.0/24\nweb = eighty\nno-announce = true\nwbe = 1\nweb = 8080\n", {}, {}, 8080,
          { "options.ini line 1: \"rtp-midi-allow\" needs \"rtp-midi\"",
            "options.ini line 2: web: \"eighty\" is not a number; expected a port number from 1 to 65535",
            "options.ini line 3: \"no-announce\" needs \"rtp-midi\"",
            "options.ini line 4: unknown option \"wbe\"" } },
    };

    for (const auto& c : cases)
    {
        Fixture fixture (c.file);
        const auto run = fixture.read();

        EXPECT_FALSE (run.result.exitStatus) << c.what;
        EXPECT_EQ (run.result.options.rtpMidiConnect, c.connect) << c.what;
        EXPECT_EQ (run.result.options.rtpMidiAllow, c.allow) << c.what;
        EXPECT_EQ (run.result.options.webPort, c.web) << c.what;
        EXPECT_EQ (run.result.problems, c.problems) << c.what;
    }
}

// One address comes from the command line and one from the file, and each problem must begin with
// where its address was given: the option's name, or the file and line.
TEST (MonitorOptions, AnAddressToListenOnThatIsNotThisMachinesIsSaidWithWhereItWasGiven)
{
    // 192.0.2.0/24 is for documentation: no machine has it.
    Fixture fixture ("udp = 6004\nweb = 8080\nweb-bind = 192.0.2.10\n");

    auto run = fixture.read ({ "--bind", "192.0.2.11" });
    // Both entries are read below, so the test stops here if there are fewer.
    ASSERT_EQ (run.result.problems.size(), 2u);
    // The command line's problem comes ahead of the file's. Only the beginning is compared, since
    // the addresses listed after it differ from machine to machine.
    EXPECT_EQ (run.result.problems[0].rfind ("--bind: 192.0.2.11 is not an address of this machine; expected one of ", 0), 0u) << run.result.problems[0];
    EXPECT_EQ (run.result.problems[1].rfind ("options.ini line 3: web-bind: 192.0.2.10 is not an address of this machine; expected one of ", 0), 0u) << run.result.problems[1];
    // The list of expected addresses must offer the loopback address, which doesn't depend on the
    // machine's network.
    EXPECT_NE (run.result.problems[1].find ("127.0.0.1"), std::string::npos) << run.result.problems[1];

    // Every loopback address is this machine's, and so is "any".
    run = fixture.read ({ "--bind", "0.0.0.0", "--web-bind", "127.0.0.2" });
    EXPECT_TRUE (run.result.problems.empty()) << run.result.problems.front();
}

// The two files set different options, web in one and udp in the other, so the result shows which
// of them was read.
TEST (MonitorOptions, WhichFileIsRead)
{
    TemporaryFolder folder;
    const auto defaultFile = folder.getChildFile ("options.ini");
    const auto otherFile = folder.getChildFile ("show.ini");
    defaultFile.replaceWithText ("web = 8080\n");
    otherFile.replaceWithText ("udp = 6004\n");

    auto run = readWith (defaultFile, {});
    EXPECT_EQ (run.result.options.webPort, 8080);

    run = readWith (defaultFile, { "--options", otherFile.getFullPathName().toStdString() });
    // 0 shows that a file named with --options takes the place of the default one; the two are not
    // merged.
    EXPECT_EQ (run.result.options.webPort, 0);
    EXPECT_EQ (run.result.options.udpPort, 6004);

    run = readWith (defaultFile, { "--no-options" });
    // With --no-options and nothing else, the result must equal default options, although the
    // default file exists and sets web.
    EXPECT_EQ (describe (run.result.options), describe ({}));
    EXPECT_TRUE (run.result.problems.empty());

    // No options file is no mistake; one that was asked for by name is said.
    run = readWith (folder.getChildFile ("missing.ini"), {});
    EXPECT_FALSE (run.result.exitStatus);
    EXPECT_TRUE (run.result.problems.empty());

    run = readWith (defaultFile, { "--options", folder.getChildFile ("missing.ini").getFullPathName().toStdString(), "--web", "9090" });
    EXPECT_FALSE (run.result.exitStatus);
    // A missing file leaves the command line's own options in force.
    EXPECT_EQ (run.result.options.webPort, 9090);
    // The problem gives the file's name without its folder, although the full path was passed.
    EXPECT_EQ (run.result.problems, std::vector<std::string> { "missing.ini: no such file" });

    // A path that can't be read as a file: the monitor starts all the same.
    const auto notAFile = folder.getChildFile ("folder.ini");
    // A folder of that name exists but can't be read as a file, which is told apart from a missing
    // file by its own message.
    notAFile.createDirectory();
    run = readWith (notAFile, { "--udp", "6004" });
    EXPECT_FALSE (run.result.exitStatus);
    EXPECT_EQ (run.result.options.udpPort, 6004);
    EXPECT_EQ (run.result.problems, std::vector<std::string> { "folder.ini: is a folder, not an options file" });
}

TEST (MonitorOptions, TheCommandLinesOwnMistakesAreUsageErrors)
{
    // Even with a good file beside it.
    Fixture fixture ("web = 8080\n");

    // Each entry is a command line of its own. "--bind" with an address fails because neither the
    // arguments nor the file, which holds only web, give udp. "--options" fails for want of a
    // value, and together with "--no-options" because the two contradict each other. The last one
    // is a valid day with an hour of 25.
    const std::vector<std::vector<std::string>> mistakes =
    {
        { "--wbe", "8080" }, { "--web", "0" }, { "--bind", "127.0.0.20" }, { "--options" },
        { "--options", "a.ini", "--no-options" }, { "--fullscreen=perhaps" }, { "--reference", "yesterday" },
        { "--reference", "2026-02-01T25:00" }
    };

    for (const auto& arguments : mistakes)
        EXPECT_EQ (fixture.read (arguments).result.exitStatus, 2) << arguments[0];

    // Asking for the version ends the program too, but successfully: 0, neither 2 nor empty.
    EXPECT_EQ (fixture.read ({ "--version" }).result.exitStatus, 0);

    // What an option of the command line needs is missing from both, or was left out
    // of the file.
    EXPECT_EQ (fixture.read ({ "--web-bind", "127.0.0.1", "--no-options" }).result.exitStatus, 2);
    // The name needs a session, and with --no-options none can come from a file.
    EXPECT_EQ (fixture.read ({ "--rtp-midi-name", "Stage", "--no-options" }).result.exitStatus, 2);
    // Now the file is read, but it holds only web, so the session is still missing.
    EXPECT_EQ (fixture.read ({ "--rtp-midi-name", "Stage" }).result.exitStatus, 2);
    // The same arguments as just before, with a file that does supply the session: the mistake is
    // gone and the status is empty.
    Fixture session ("rtp-midi = 5004\n");
    EXPECT_EQ (session.read ({ "--rtp-midi-name", "Stage" }).result.exitStatus, std::nullopt) << "the session from the file";
    // 70000 is out of range and left out, so --bind finds no udp although the file has a line for
    // it. The file's mistake alone would not have ended the program.
    Fixture badPartner ("udp = 70000\n");
    EXPECT_EQ (badPartner.read ({ "--bind", "127.0.0.1" }).result.exitStatus, 2);
}

// What --print-options writes must itself work as an options file: the text is saved, read again
// without arguments, and compared with the options it came from.
TEST (MonitorOptions, PrintedOptionsReadBackAsTheSame)
{
    // udp and bind come from the file and the rest from the arguments, so the printed text has to
    // join both. The unknown wbe is there to show that it isn't passed on.
    Fixture fixture ("udp = 6004\nbind = 127.0.0.20\nwbe = 1\n");
    const auto run = fixture.read ({ "--web", "8080", "--web-bind", "127.0.0.1", "--follow-inputs", "--fullscreen" });

    ASSERT_EQ (run.result.exitStatus, std::nullopt);
    // The same arguments with --print-options added, so that the printed values can be compared
    // with those of run.
    const auto printing = fixture.read ({ "--web", "8080", "--web-bind", "127.0.0.1", "--follow-inputs", "--fullscreen", "--print-options" });
    EXPECT_EQ (printing.result.exitStatus, 0);
    EXPECT_NE (printing.printed.find ("web=8080"), std::string::npos) << printing.printed;
    EXPECT_EQ (printing.printed.find ("wbe"), std::string::npos) << printing.printed;
    // The option that asked for the printing must not be in the text: a file may not contain it,
    // and reading it back would report a problem.
    EXPECT_EQ (printing.printed.find ("print-options"), std::string::npos) << printing.printed;

    Fixture printed (printing.printed);
    const auto readBack = printed.read();
    EXPECT_TRUE (readBack.result.problems.empty());
    EXPECT_EQ (describe (readBack.result.options), describe (run.result.options));
    // Compared with written-out values as well, so that the test can't pass with both readings
    // wrong in the same way.
    EXPECT_EQ (describe (readBack.result.options), describe (makeOptions (6004, "127.0.0.20", 8080, "127.0.0.1", true, true)));

    // Nothing in force prints nothing.
    EXPECT_EQ (readWith (fixture.folder.getChildFile ("none.ini"), { "--print-options" }).printed, "");
}

// Options with several values are printed as one line for each value, and reading those lines back
// must give the same lists.
TEST (MonitorOptions, OptionsGivenSeveralTimesArePrintedOneValueALine)
{
    const std::vector<std::string> arguments { "--department", "lighting.1.2=LX", "--department", "process-control.3.1=Fly Rail",
                                               "--companion", "10.0.0.5", "--companion", "10.0.0.6:8100", "--osc", "10.0.0.31:9000",
                                               "--rtp-midi", "5004", "--rtp-midi-allow", "10.0.0.0/24", "--rtp-midi-allow", "10.0.1.7" };
    // JUCE's replaceWithData deletes the file when it gets no bytes, so there is no options.ini
    // here and every option comes from the arguments.
    Fixture fixture ("");
    const auto run = fixture.read (arguments);
    ASSERT_EQ (run.result.exitStatus, std::nullopt);

    // A copy, extended by the one argument, so that both readings otherwise get the same options.
    auto printingArguments = arguments;
    printingArguments.push_back ("--print-options");
    const auto printing = fixture.read (printingArguments);
    EXPECT_EQ (printing.result.exitStatus, 0);

    // Each text includes the closing quote and the line end, so a value must be complete and the
    // last thing on its line. The order of the lines isn't checked here; the comparison at the end
    // covers it within each option.
    for (const auto* line : { "department=\"lighting.1.2=LX\"\n", "department=\"process-control.3.1=Fly Rail\"\n",
                              "companion=\"10.0.0.5\"\n", "companion=\"10.0.0.6:8100\"\n", "osc=\"10.0.0.31:9000\"\n",
                              "rtp-midi-allow=\"10.0.0.0/24\"\n", "rtp-midi-allow=\"10.0.1.7\"\n" })
        EXPECT_NE (printing.printed.find (line), std::string::npos) << line << " in:\n" << printing.printed;

    // No bracket means no list. This works because none of the values above contains one; an
    // address such as [::1] among them would make it fail.
    EXPECT_EQ (printing.printed.find ('['), std::string::npos) << printing.printed;

    Fixture printed (printing.printed);
    const auto readBack = printed.read();
    EXPECT_TRUE (readBack.result.problems.empty());
    EXPECT_EQ (describe (readBack.result.options), describe (run.result.options));
}
