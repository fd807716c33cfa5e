#pragma once

#include <optional>

/** The helper processes that the monitor and the decode tool start from their own
    executable (see OwnProcess): one table for both programs, so that each helper is
    known to every program that may start it.

    Call first in main: where the command line names a helper's role, runs it and
    returns its exit status; otherwise nothing, and the program goes on. */
std::optional<int> runHelperIfAsked (int argc, const char* const* argv);
