/*
 * Turns what CLI11 throws during a parse into an exit status and a text for the user. A rule set
 * with needsAnyOf throws from the app's final callback, which runs within the parse, so it ends in
 * the same report as any other usage error.
 */
#include "CommandLine.h"

#include <algorithm>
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
    catch (const CLI::ParseError& error)
    {
        return reportCommandLineError (app, error);
    }
}

void needsAnyOf (CLI::App& app, const CLI::Option* option, std::vector<const CLI::Option*> anyOf)
{
    // Captured by value, as the callback runs after this function has returned; the options
    // pointed to must still exist then.
    app.final_callback ([option, anyOf]
    {
        if (option->count() == 0 || std::any_of (anyOf.begin(), anyOf.end(), [] (const auto* o) { return o->count() > 0; }))
            return;

        std::string names;

        for (const auto* other : anyOf)
            names += (names.empty() ? "" : " or ") + other->get_name();

        throw CLI::RequiresError (option->get_name(), names);
    });
}

int reportCommandLineError (const CLI::App& app, const CLI::ParseError& error)
{
    // Help and version requests arrive as parse errors too, so they are picked out before the
    // general case.
    if (dynamic_cast<const CLI::CallForHelp*> (&error) != nullptr)
    {
        std::cout << app.help();
        return 0;
    }

    if (dynamic_cast<const CLI::CallForVersion*> (&error) != nullptr)
    {
        std::cout << app.get_name() << " " << toolsVersion << "\n";
        return 0;
    }

    std::cerr << app.get_name() << ": " << error.what() << "\n"
              << "Try '" << app.get_name() << " --help' for more information.\n";
    return 2;
}
