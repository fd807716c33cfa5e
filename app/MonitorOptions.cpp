#include "MonitorOptions.h"
#include "CommandLine.h"
#include "ReferencePerformance.h"
#include "RtpMidiSession.h"
#include "SurfaceOptions.h"

#include <map>
#include <sstream>

namespace
{
    // Larger than any options file a person writes; a bigger one is not an options file.
    constexpr juce::int64 maxOptionsFileSize = 1 << 20;

    /** Options that need any one of others beside them (needs() asks for all). */
    struct NeedsOneOf
    {
        // Without the leading dashes, as FileOption::name has it.
        const char* name;
        // One of these is enough, given in the file or on the command line.
        std::vector<const char*> anyOf;
    };

    // Used twice: addMonitorOptions sets the rule on an app, and hasOneOfItsNeeds applies it to
    // the file's options. Each name must be one that addMonitorOptions adds.
    const NeedsOneOf needsOneOf[] = { { "rtp-midi-name", { "rtp-midi", "rtp-midi-connect" } } };

    /** A port's check, whose message says what is wrong and what is expected, on the
        command line and in the file alike. */
    CLI::Validator portNumber (int highest)
    {
        const auto expected = "expected a port number from 1 to " + std::to_string (highest);

        return CLI::Validator ([expected, highest] (std::string& text)
        {
            int value = 0;

            if (! CLI::detail::lexical_cast (text, value))
                return "\"" + text + "\" is not a number; " + expected;

            return value >= 1 && value <= highest ? std::string() : text + " is out of range; " + expected;
        }, "1 to " + std::to_string (highest));
    }

    CLI::Validator ipv4Address()
    {
        return CLI::Validator ([] (std::string& text)
        {
            return CLI::ValidIPV4 (text).empty() ? std::string() : "\"" + text + "\" is not an IPv4 address; expected four numbers like 192.168.1.20";
        }, "IPV4");
    }

    /** The options that the command line and the file share. */
    void addMonitorOptions (CLI::App& app, MonitorOptions& options)
    {
        auto* udpOption = app.add_option ("--udp", options.udpPort, "Also show MSC over Ethernet arriving on this UDP port")
                             ->type_name ("PORT")->check (portNumber (65535));
        app.add_option ("--bind", options.bindAddress, "With --udp, listen on this IPv4 address only, not on every interface")
            ->type_name ("ADDRESS")->check (ipv4Address())->needs (udpOption);
        auto* webOption = app.add_option ("--web", options.webPort, "Also show the window's picture and the recent messages, read-only, on a web page on this port")
                             ->type_name ("PORT")->check (portNumber (65535));
        app.add_option ("--web-bind", options.webBindAddress, "With --web, serve on this IPv4 address only, not on every interface")
            ->type_name ("ADDRESS")->check (ipv4Address())->needs (webOption);
        app.add_flag ("--follow-inputs", options.followInputs, "Open the MIDI inputs that appear while the monitor runs, and close those that go away");
        app.add_flag ("--fullscreen", options.fullScreen, "Fill the screen, with no frame, and hide the mouse pointer while it rests over the window");
        app.add_option ("--log", options.logFolder, "Write the show log in this folder instead of the system's usual place for logs")
            ->type_name ("DIR");
        app.add_flag ("--no-log", options.noLog, "Write no show log (wins over --log)");

        auto* rtpMidiOption = app.add_option ("--rtp-midi", options.rtpMidiPort, "Also show what network MIDI sessions (a Mac's, rtpMIDI's) send: be one on this control port and the next")
                                 ->type_name ("PORT")->check (portNumber (65534));
        app.add_option ("--rtp-midi-name", options.rtpMidiName, "With --rtp-midi or --rtp-midi-connect, the session's name (default: Cindravox and the machine's name)")
            ->type_name ("NAME");
        app.add_option ("--rtp-midi-connect", options.rtpMidiConnect, "Invite this network MIDI session, and keep it; may be given several times")
            ->type_name ("HOST:PORT")->check (CLI::Validator ([] (std::string& text)
            {
                return RtpMidiPeer::parse (text).has_value() ? std::string() : "\"" + text + "\" is not HOST:PORT; expected a name or address, a colon and a port number from 1 to 65534";
            }, "HOST:PORT"));
        app.add_option ("--rtp-midi-allow", options.rtpMidiAllow, "With --rtp-midi, accept invitations only from these IPv4 addresses; may be given several times")
            ->type_name ("ADDRESS[/PREFIX]")->needs (rtpMidiOption)->check (CLI::Validator ([] (std::string& text)
            {
                return RtpMidiAllowed::parse (text).has_value() ? std::string() : "\"" + text + "\" is not an IPv4 address or ADDRESS/PREFIX; expected one like 10.0.0.7 or 10.0.0.0/24";
            }, "ADDRESS[/PREFIX]"));
        app.add_flag ("--no-announce", options.noAnnounce, "With --rtp-midi, do not announce the session on the network")->needs (rtpMidiOption);
        addSurfaceOptions (app, options.departments, options.companion, options.companionOsc, options.osc);

        app.add_option ("--reference", options.reference, "Compare tonight with the performance of the show log at WHEN (a date, or a date and time) and say what did not happen")
            ->type_name ("WHEN")->check (CLI::Validator ([] (std::string& text)
            {
                std::string reason;
                return ReferencePerformance::When::parse (text, reason).has_value() ? std::string() : reason;
            }, "WHEN"));
        app.add_option ("--performance-gap", options.performanceGap, "The show report: a quiet spell this long ends a performance (minutes)")
            ->type_name ("MINUTES")->check (CLI::Range (0.1, 10080.0))->capture_default_str();
        app.add_option ("--interval-gap", options.intervalGap, "The show report: a quiet spell this long ends an act (minutes)")
            ->type_name ("MINUTES")->check (CLI::Range (0.1, 10080.0))->capture_default_str();
        app.add_option ("--hold-gap", options.holdGap, "The show report: a quiet spell longer than this inside an act is a pause (minutes)")
            ->type_name ("MINUTES")->check (CLI::Range (0.1, 10080.0))->capture_default_str();

        for (const auto& need : needsOneOf)
        {
            std::vector<const CLI::Option*> anyOf;

            for (const auto* name : need.anyOf)
                anyOf.push_back (app.get_option (std::string ("--") + name));

            needsAnyOf (app, app.get_option (std::string ("--") + need.name), anyOf);
        }
    }

    /** The command line's own options, never read from the file. */
    void addCommandLineOnlyOptions (CLI::App& app, std::string& optionsFile)
    {
        // Not configurable means that config_to_str skips it, so --print-options never writes it
        // into a file.
        auto* optionsOption = app.add_option ("--options", optionsFile, "Read the options from this file instead of options.ini beside the settings")
                                  ->type_name ("FILE")->configurable (false);
        // Giving both is a usage error, since excludes makes the parse fail.
        app.add_flag ("--no-options", "Read no options file")->configurable (false)->excludes (optionsOption);
        app.add_flag ("--print-options", "Print the options in force, from the options file and the command line, in the file's format, and exit")
            ->configurable (false);
    }

    /** An app with the options that the file may hold, to look them up and try them. */
    struct Probe
    {
        // The body runs once both members exist, so app can safely be bound to ignored although
        // that is declared after it.
        Probe()     { addMonitorOptions (app, ignored); }

        CLI::App app;
        // Takes the values of a trial parse, which nobody reads.
        MonitorOptions ignored;
    };

    /** A flag's value as the command line sets it (yes, on, 1: true), so that it is
        printed back as such; one that is no flag value is left as it is, to be refused. */
    std::string asFlagValue (const std::string& value)
    {
        try
        {
            // A positive number counts as true: yes and 1 give true, off and 0 give false.
            return CLI::detail::to_flag_value (value) > 0 ? "true" : "false";
        }
        catch (const std::exception&)
        {
            return value;
        }
    }

    /** CLI11's config text with each option that holds several values written as one
        line for each, as a person writes them in the file (department = ... twice, not
        department = [..., ...]), which the file reads back alike. */
    std::string oneValueALine (const std::string& config)
    {
        std::istringstream lines (config);
        std::string line, result;

        while (std::getline (lines, line))
        {
            std::istringstream one (line);
            const auto items = CLI::ConfigTOML().from_config (one);

            if (items.size() == 1 && items.front().inputs.size() > 1)
                for (const auto& input : items.front().inputs)
                    result += items.front().name + "=" + CLI::detail::convert_arg_for_ini (input) + "\n";
            else
                result += line + "\n";
        }

        return result;
    }

    /** Parses arguments, the program's name first, as the command line is parsed. */
    void parseArguments (CLI::App& app, const std::vector<std::string>& arguments)
    {
        // Holds pointers into arguments, which must stay unchanged until the parse is over.
        std::vector<const char*> argv;

        for (const auto& argument : arguments)
            argv.push_back (argument.c_str());

        // Keeps CLI11 from taking a word such as /log for an option, as it does by default on
        // Windows, so that a line means the same on every platform.
        app.allow_windows_style_options (false);
        app.parse ((int) argv.size(), argv.data());
    }

    /** One option of the file, as command-line arguments (--web=8080). */
    struct FileOption
    {
        int line = 0;
        std::string name;

        /** Whether the option may be given several times, each line adding to it. */
        bool several = false;
        // A list in the file gives one argument for each value: rtp-midi-connect = ["booth:5004",
        // "desk:5004"] becomes two --rtp-midi-connect=... arguments.
        std::vector<std::string> arguments;
    };

    /** Checks one option of the file on its own: its name and its value. Returns why it
        is left out, or nothing. What it needs beside it is checked with the others. */
    std::optional<std::string> checkAlone (const FileOption& option)
    {
        Probe probe;
        std::vector<std::string> arguments { "probe" };
        arguments.insert (arguments.end(), option.arguments.begin(), option.arguments.end());

        try
        {
            parseArguments (probe.app, arguments);
        }
        catch (const CLI::RequiresError&)
        {
        }
        catch (const CLI::ParseError& error)
        {
            // The validators say what is wrong and what is expected, after the option's
            // command-line name; the file names it as its lines do.
            std::string why = error.what();

            if (why.rfind ("--" + option.name + ": ", 0) == 0)
                return why.substr (2);

            return option.name + ": " + why;
        }

        return {};
    }

    /** Why an address to listen on is not one of this machine's, or nothing. Any
        address of the loopback network is, as Linux listens on all of them. */
    std::optional<std::string> checkMachineAddress (const std::string& text)
    {
        if (text.empty())
            return {};

        const auto address = juce::IPAddress (juce::String (text));

        if (address.isNull() || address.address[0] == 127)
            return {};

        juce::StringArray own;

        for (const auto& mine : juce::IPAddress::getAllAddresses (false))
        {
            if (mine == address)
                return {};

            own.addIfNotAlreadyThere (mine.toString());
        }

        return text + " is not an address of this machine; expected one of " + own.joinIntoString (", ").toStdString();
    }

    class OptionsFileReader
    {
    public:
        OptionsFileReader (const juce::File& fileToRead, std::vector<std::string>& problemsToReport)
            : file (fileToRead), problems (problemsToReport)
        {
        }

        /** The file's options that can be used, in the order of their lines. An option
            that may be given several times takes every line; of another, the last line
            wins, and the earlier ones are said. */
        std::vector<FileOption> read (bool mustExist)
        {
            std::string text;

            if (! readText (mustExist, text))
                return {};

            std::vector<FileOption> options;
            std::istringstream lines (text);
            std::string line, section = "default";
            int lineNumber = 0;

            while (std::getline (lines, line))
            {
                ++lineNumber;

                if (! line.empty() && line.back() == '\r')
                    line.pop_back();

                auto option = readLine (line, lineNumber, section);

                if (! option)
                    continue;

                if (! option->several)
                {
                    const auto earlier = std::find_if (options.begin(), options.end(),
                                                       [&] (const FileOption& o) { return o.name == option->name; });

                    if (earlier != options.end())
                    {
                        report (earlier->line, "\"" + option->name + "\" is given again on line "
                                                  + std::to_string (lineNumber) + ", which is used instead");
                        options.erase (earlier);
                    }
                }

                options.push_back (std::move (*option));
            }

            return options;
        }

        void report (int line, const std::string& what)
        {
            lineProblems.push_back ({ line, getName() + " line " + std::to_string (line) + ": " + what });
        }

        /** Where an option of the file was given, as its problems say it. */
        std::string describeLine (int line) const
        {
            return getName() + " line " + std::to_string (line);
        }

        /** Says the problems of the file's lines, in the order of the lines. */
        void reportInLineOrder()
        {
            std::stable_sort (lineProblems.begin(), lineProblems.end(),
                              [] (const auto& a, const auto& b) { return a.first < b.first; });

            for (auto& problem : lineProblems)
                problems.push_back (std::move (problem.second));

            lineProblems.clear();
        }

    private:
        std::string getName() const     { return file.getFileName().toStdString(); }

        bool readText (bool mustExist, std::string& text)
        {
            // Tested first, because existsAsFile is false for a folder too, and a folder would
            // then pass for a missing file.
            if (file.isDirectory())
            {
                problems.push_back (getName() + ": is a folder, not an options file");
                return false;
            }

            if (! file.existsAsFile())
            {
                // Having no options.ini is normal; only a file named with --options has to be
                // there.
                if (mustExist)
                    problems.push_back (getName() + ": no such file");

                return false;
            }

            // Asked before reading, so a huge file is never loaded. Exactly 1048576 bytes is still
            // accepted.
            if (file.getSize() > maxOptionsFileSize)
            {
                problems.push_back (getName() + ": too large for an options file");
                return false;
            }

            juce::FileInputStream stream (file);

            // A file that exists can still refuse to open, for instance for lack of permission.
            if (stream.failedToOpen())
            {
                problems.push_back (getName() + ": " + stream.getStatus().getErrorMessage().toStdString());
                return false;
            }

            juce::MemoryBlock bytes;
            stream.readIntoMemoryBlock (bytes);
            text = bytes.toString().toStdString();

            // Notepad begins a file with a byte order mark.
            if (text.rfind ("\xef\xbb\xbf", 0) == 0)
                text.erase (0, 3);

            return true;
        }

        std::optional<FileOption> readLine (const std::string& line, int lineNumber, std::string& section)
        {
            const auto trimmed = CLI::detail::trim_copy (line);

            if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';')
                return {};

            if (trimmed.front() == '[' && trimmed.back() == ']')
            {
                section = CLI::detail::to_lower (trimmed.substr (1, trimmed.size() - 2));
                return {};
            }

            std::istringstream one (trimmed);
            const auto items = CLI::ConfigTOML().from_config (one);

            if (items.size() != 1)
            {
                report (lineNumber, "not an option: \"" + trimmed + "\"");
                return {};
            }

            const auto& item = items.front();
            const auto hasValue = trimmed.find ('=') != std::string::npos;
            auto fullName = item.fullname();

            if (section != "default")
                fullName = section + "." + fullName;

            Probe probe;
            const auto* option = fullName == item.name ? probe.app.get_option_no_throw ("--" + item.name) : nullptr;

            if (option == nullptr)
            {
                if (hasValue)
                    report (lineNumber, "unknown option \"" + fullName + "\"");
                else
                    report (lineNumber, "not an option: \"" + trimmed + "\"");

                return {};
            }

            const auto isFlag = option->get_expected_min() == 0;

            if (! hasValue && ! isFlag)
            {
                report (lineNumber, "no value for \"" + item.name + "\"");
                return {};
            }

            // An option that takes one value each time it is given, and keeps them all, is
            // given several times too.
            const auto several = option->get_items_expected_max() > 1
                              || option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
            FileOption result { lineNumber, option->get_lnames().front(), several, {} };

            // A value written without quotes is the rest of its line, blanks and all
            // (department = process-control.3.1=Fly Rail), not a value for each word;
            // a list is written in brackets.
            auto inputs = item.inputs;
            const auto valueText = CLI::detail::trim_copy (trimmed.substr (trimmed.find ('=') + 1));

            if (hasValue && inputs.size() > 1 && ! valueText.empty() && valueText.front() != '[')
                inputs = { CLI::detail::join (inputs, " ") };

            if (! result.several && inputs.size() > 1)
            {
                report (lineNumber, result.name + ": takes one value, not " + std::to_string (inputs.size()));
                return {};
            }

            for (const auto& input : inputs)
            {
                const auto value = isFlag ? asFlagValue (input) : input;

                if (isFlag && value != "true" && value != "false")
                {
                    report (lineNumber, result.name + ": \"" + input + "\" is neither true nor false; expected true or false");
                    return {};
                }

                result.arguments.push_back ("--" + result.name + "=" + value);
            }

            if (auto why = checkAlone (result))
            {
                report (lineNumber, *why);
                return {};
            }

            return result;
        }

        const juce::File file;
        std::vector<std::string>& problems;
        std::vector<std::pair<int, std::string>> lineProblems;
    };

    /** Whether an option of the file that needs any one of others has one, from the file
        or the command line; where it has none, says so. */
    bool hasOneOfItsNeeds (const FileOption& option, const std::vector<FileOption>& fromFile,
                           const CLI::App& commandLine, OptionsFileReader& reader)
    {
        // An option is judged by its first entry in the table, and one with no entry passes.
        for (const auto& need : needsOneOf)
        {
            if (option.name != need.name)
                continue;

            std::string names;

            for (const auto* name : need.anyOf)
            {
                // Looks at the file's options as they stand now, so one already dropped no longer
                // helps.
                if (commandLine.count (std::string ("--") + name) > 0
                     || std::any_of (fromFile.begin(), fromFile.end(), [&] (const FileOption& o) { return o.name == name; }))
                    return true;

                names += std::string (names.empty() ? "" : " or ") + "\"" + name + "\"";
            }

            // With neither given, the report reads: "rtp-midi-name" needs "rtp-midi" or
            // "rtp-midi-connect".
            reader.report (option.line, "\"" + option.name + "\" needs " + names);
            return false;
        }

        return true;
    }

    /** Leaves out the file's options that need another that neither the file nor the
        command line gives. */
    void dropUnmetNeeds (std::vector<FileOption>& fromFile, const CLI::App& commandLine, OptionsFileReader& reader)
    {
        // Starts over after each removal, because an option that was kept may have needed the one
        // that went. A pass removes at most one, so this ends once a pass removes none.
        for (bool dropped = true; dropped;)
        {
            dropped = false;

            for (auto it = fromFile.begin(); it != fromFile.end(); ++it)
            {
                // This app has been parsed, so it supplies both the links and the counts. The
                // lookup can't fail, as the names came from an app with the same options.
                for (const auto* needed : commandLine.get_option ("--" + it->name)->get_needs())
                {
                    const auto& neededName = needed->get_lnames().front();
                    const auto inFile = std::any_of (fromFile.begin(), fromFile.end(),
                                                     [&] (const FileOption& o) { return o.name == neededName; });

                    // With web-bind in the file and --web 8080 on the command line, the count is 1
                    // and web-bind stays.
                    if (needed->count() == 0 && ! inFile)
                    {
                        // Reported before the erase, which destroys the option that it points to.
                        reader.report (it->line, "\"" + it->name + "\" needs \"" + neededName + "\"");
                        fromFile.erase (it);
                        dropped = true;
                        break;
                    }
                }

                // The break above left only the inner loop. The iterator is no longer valid after
                // the erase, so the outer loop must end before advancing it.
                if (dropped)
                    break;

                if (! hasOneOfItsNeeds (*it, fromFile, commandLine, reader))
                {
                    fromFile.erase (it);
                    dropped = true;
                    break;
                }
            }
        }
    }
}

MonitorCommandLine readMonitorCommandLine (int argc, const char* const* argv,
                                           const char* programName, const char* details,
                                           const juce::File& defaultOptionsFile,
                                           std::ostream& out)
{
    MonitorCommandLine result;

    // First the command line alone: its own mistakes are usage errors.
    CLI::App commandLine ("", programName);
    commandLine.footer (details);
    commandLine.set_version_flag ("--version", toolsVersion, "Print the version and exit");
    addMonitorOptions (commandLine, result.options);

    std::string optionsFile;
    addCommandLineOnlyOptions (commandLine, optionsFile);

    // What an option of the command line needs may come from the file (--web-bind
    // with web = 8080 there), so that is checked with both together.
    auto needsFromFile = false;
    commandLine.allow_windows_style_options (false);

    try
    {
        commandLine.parse (argc, argv);
    }
    catch (const CLI::RequiresError&)
    {
        needsFromFile = true;
    }
    catch (const CLI::ParseError& error)
    {
        result.exitStatus = reportCommandLineError (commandLine, error);
        return result;
    }

    std::vector<FileOption> fromFile;
    std::map<std::string, std::string> fileLines;

    if (commandLine.count ("--no-options") == 0)
    {
        const auto explicitFile = ! optionsFile.empty();
        const auto file = explicitFile ? juce::File::getCurrentWorkingDirectory().getChildFile (optionsFile)
                                       : defaultOptionsFile;
        OptionsFileReader reader (file, result.problems);
        fromFile = reader.read (explicitFile);

        // The command line wins, option by option.
        fromFile.erase (std::remove_if (fromFile.begin(), fromFile.end(),
                                        [&] (const FileOption& o) { return commandLine.count ("--" + o.name) > 0; }),
                        fromFile.end());

        dropUnmetNeeds (fromFile, commandLine, reader);
        reader.reportInLineOrder();

        for (const auto& option : fromFile)
            fileLines[option.name] = reader.describeLine (option.line);
    }

    // Then both together, the file's options first.
    std::vector<std::string> arguments { programName };

    for (const auto& option : fromFile)
        arguments.insert (arguments.end(), option.arguments.begin(), option.arguments.end());

    for (int i = 1; i < argc; ++i)
        arguments.emplace_back (argv[i]);

    CLI::App combined ("", programName);
    MonitorOptions options;
    addMonitorOptions (combined, options);
    addCommandLineOnlyOptions (combined, optionsFile);
    const CLI::App* inForce = &combined;

    try
    {
        parseArguments (combined, arguments);
        result.options = options;

        // An address that is not this machine's can't be listened on: said with where it
        // was given, before the port that it keeps from opening.
        for (const auto& [name, address] : { std::pair<std::string, std::string> { "bind", options.bindAddress },
                                             std::pair<std::string, std::string> { "web-bind", options.webBindAddress } })
        {
            if (auto why = checkMachineAddress (address))
            {
                const auto line = fileLines.find (name);
                result.problems.push_back ((line != fileLines.end() ? line->second + ": " + name : "--" + name) + ": " + *why);
            }
        }
    }
    catch (const CLI::ParseError& error)
    {
        if (needsFromFile)
        {
            result.exitStatus = reportCommandLineError (commandLine, error);
            return result;
        }

        // Each option of the file was checked, and what it needs; should the two still
        // not go together, the command line alone is what was asked for.
        result.problems.push_back ("options file left out: " + std::string (error.what()));
        inForce = &commandLine;
    }

    if (commandLine.count ("--print-options") > 0)
    {
        out << oneValueALine (inForce->config_to_str (false, false));
        result.exitStatus = 0;
    }

    return result;
}
