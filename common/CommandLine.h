#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <vector>

/** Parses the tools' command lines alike. Returns the status to exit with at once,
    after --help or --version (0) or a usage error (2, with the program's name and the
    reason on standard error), or nothing where the program goes on. */
std::optional<int> parseCommandLine (CLI::App& app, int argc, const char* const* argv);

/** Makes option a usage error unless any one of anyOf is given beside it, as needs()
    does for all of them: "--a requires --b or --c". It takes the app's final callback. */
void needsAnyOf (CLI::App& app, const CLI::Option* option, std::vector<const CLI::Option*> anyOf);

/** Says what parseCommandLine says for error, and returns the status to exit with. */
int reportCommandLineError (const CLI::App& app, const CLI::ParseError& error);

/** The version that the tools report, the application's own. */
extern const char* const toolsVersion;
