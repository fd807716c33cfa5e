#pragma once

#include "LineOutput.h"

/** The program's standard error: every line the program says about its work (its
    inputs, sessions, log, crew view, what it could not open) goes through here, and is
    never waited for.

    One output for the process, as the process has one standard error (see LineOutput:
    a bounded queue, a writer thread of its own, and a helper process that writes where
    standard error is a file or a pipe). It is made at its first use and lives until the
    process ends, so that a thread that says a line as the program ends says it to
    something. Called on any thread.
*/
struct Say
{
    /** Says a line as it is given. */
    static void line (std::string text);

    /** Says "BEFORE COUNT AFTER" at most once a second for the same texts; the counts
        in between add up, and are said with the time they cover. */
    static void counted (const std::string& before, long long count, const std::string& after);

    /** Says a line at most once a second; the same line in between is counted. */
    static void repeated (const std::string& text);

    /** At the end of main: what waits is given half a second at most, or until deadline. */
    static void quit();
    static void quit (std::chrono::steady_clock::time_point deadline);

    /** Calls quit() when it goes, at every way out of main. */
    struct QuitAtEnd
    {
        QuitAtEnd() = default;
        ~QuitAtEnd()    { quit(); }

        JUCE_DECLARE_NON_COPYABLE (QuitAtEnd)
    };

    static LineOutput& standardError();

    /** How long quit() gives the writer. */
    static constexpr auto quitPatience = std::chrono::milliseconds (500);
};
