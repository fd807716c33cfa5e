#include "CommandLine.h"

#include <iostream>

const char* const toolsVersion = CINDRAVOX_VERSION;

std::optional<int> parseCommandLine (CLI::App& app, int argc, const char* const* argv)
{
    // A path such as /tmp/show.syx is a file everywhere, not a Windows-style option.
    app.allow_windows_style_options (false);

    try
    {
        app.parse (argc, argv);
        return {};
    }
    catch (const CLI::CallForHelp&)
    {
        std::cout << app.help();
        return 0;
    }
    catch (const CLI::CallForVersion&)
    {
        std::cout << app.get_name() << " " << toolsVersion << "\n";
        return 0;
    }
    catch (const CLI::ParseError& error)
    {
        std::cerr << app.get_name() << ": " << error.what() << "\n"
                  << "Try '" << app.get_name() << " --help' for more information.\n";
        return 2;
    }
}
