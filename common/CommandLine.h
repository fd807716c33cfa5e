#pragma once

#include <CLI/CLI.hpp>

#include <optional>

/** Parses the tools' command lines alike. Returns the status to exit with at once,
    after --help or --version (0) or a usage error (2, with the program's name and the
    reason on standard error), or nothing where the program goes on. */
std::optional<int> parseCommandLine (CLI::App& app, int argc, const char* const* argv);

/** Says what parseCommandLine says for error, and returns the status to exit with. */
int reportCommandLineError (const CLI::App& app, const CLI::ParseError& error);

/** The version that the tools report, the application's own. */
extern const char* const toolsVersion;
