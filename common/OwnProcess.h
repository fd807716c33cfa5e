#pragma once

#include <initializer_list>
#include <optional>
#include <string>

/** The program's own helper processes: small processes that do, for the program, what
    could hold one of its threads for good (a write to a frozen disk, a read from a share
    that stopped answering, a standard error that nobody reads).

    A helper is the program's own executable started again, with a command line that
    names its role (`cindravox-decode --show-log-writer`), never a fork of a program that
    has threads: a fork copies whatever lock another thread held at that moment. It
    speaks with the program over one end of a socket pair, its file descriptor 3; its
    standard input and output are /dev/null; it ignores the signals that ask the program
    to quit, and it ends when the program's end of the socket closes.

    Where the system has no such processes (Windows), start() fails with a reason and the
    caller does the work itself.
*/
namespace OwnProcess
{
    /** A helper's role: its name on the command line (without the leading dashes), the
        name the system lists it by, and what it runs on its end of the socket, whose
        result is the helper's exit status. */
    struct Role
    {
        const char* name;
        const char* title;
        int (*run) (int socket);
    };

    /** Call first in main, before anything else: where the command line names one of
        these roles, runs it and returns its exit status; otherwise nothing. */
    std::optional<int> runIfAsked (int argc, const char* const* argv, std::initializer_list<Role> roles);

    /** A helper that was started; socket is the program's end, pid the process. */
    struct Child
    {
        int socket = -1;
        int pid = -1;

        bool isRunning() const noexcept     { return pid > 0; }
    };

    /** Starts the program's own executable in the role of that name, with a new socket
        pair. Its standard error is the program's where keepStandardError, else /dev/null.
        Safe to call from any thread. On failure, returns a child that is not running and
        says why in reason. */
    Child start (const char* roleName, bool keepStandardError, std::string& reason);

    /** Whether the helper has ended, without waiting; once it has, it is reaped, its
        socket closed, and status holds its exit status (or 128 + the signal that ended
        it). */
    bool hasEnded (Child& child, int& status);

    /** Closes the program's end of the socket, which ends the helper once it has done
        what it was given, and reaps it where it ends within the time given. A helper
        held by a disk that does not answer is left to end by itself. */
    void stop (Child& child, int waitMilliseconds);

    /** Whether helpers can be started here: asked once, by starting one that ends at
        once. False on Windows, and under an emulator that cannot start a program again
        (qemu-user without binfmt_misc), where callers do the work themselves. */
    bool canStartHelpers();

    /** The path of the running program's executable, or empty where it cannot be told. */
    std::string getExecutablePath();
}
