#include "OwnProcess.h"

#include <juce_core/juce_core.h>

#include <cstring>

#if JUCE_WINDOWS

std::optional<int> OwnProcess::runIfAsked (int, const char* const*, std::initializer_list<Role>)
{
    return std::nullopt;
}

OwnProcess::Child OwnProcess::start (const char*, bool, std::string& reason)
{
    reason = "helper processes are not made on this system";
    return {};
}

bool OwnProcess::hasEnded (Child&, int&)
{
    return true;
}

void OwnProcess::stop (Child&, int) {}

bool OwnProcess::canStartHelpers()
{
    return false;
}

std::string OwnProcess::getExecutablePath()
{
    return {};
}

#else

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if JUCE_LINUX
 #include <sys/prctl.h>
 #include <sys/syscall.h>
#endif

#if JUCE_MAC
 #include <mach-o/dyld.h>
#endif

extern char** environ;

namespace
{
    constexpr int helperSocket = 3;
    constexpr char readyByte = 'R';
    constexpr int readyMilliseconds = 5000;

    // What a helper keeps of the program: its socket and its standard streams. Whatever
    // else the program had open without close-on-exec (a library's file) goes.
    void closeAllButTheSocket()
    {
       #if JUCE_LINUX && defined (SYS_close_range)
        if (syscall (SYS_close_range, (unsigned) helperSocket + 1, ~0u, 0u) == 0)
            return;
       #endif

        const auto maxFd = std::min<long> (sysconf (_SC_OPEN_MAX), 65536);

        for (int fd = helperSocket + 1; fd < maxFd; ++fd)
            ::close (fd);
    }

    int statusOf (int waitStatus)
    {
        if (WIFEXITED (waitStatus))
            return WEXITSTATUS (waitStatus);

        return WIFSIGNALED (waitStatus) ? 128 + WTERMSIG (waitStatus) : 1;
    }
}

std::string OwnProcess::getExecutablePath()
{
   #if JUCE_MAC
    std::uint32_t size = 0;
    _NSGetExecutablePath (nullptr, &size);
    std::string path (size, '\0');

    if (_NSGetExecutablePath (path.data(), &size) != 0)
        return {};

    path.resize (std::strlen (path.c_str()));
    return path;
   #else
    // The link names the file that was run, even where it was replaced since (a package
    // upgraded while the show runs): executing the link starts the same program.
    return "/proc/self/exe";
   #endif
}

namespace
{
    // Every program has this one: it says it is ready, and ends.
    constexpr char checkRoleName[] = "helper-check";

    int endAtOnce (int)
    {
        return 0;
    }
}

bool OwnProcess::canStartHelpers()
{
    static const bool canStart = []
    {
        std::string reason;
        auto child = start (checkRoleName, false, reason);
        const auto started = child.isRunning();
        stop (child, 1000);
        return started;
    }();

    return canStart;
}

std::optional<int> OwnProcess::runIfAsked (int argc, const char* const* argv, std::initializer_list<Role> roles)
{
    if (argc < 2 || std::strncmp (argv[1], "--", 2) != 0)
        return std::nullopt;

    std::vector<Role> known { { checkRoleName, "helper check", endAtOnce } };
    known.insert (known.end(), roles.begin(), roles.end());

    for (const auto& role : known)
    {
        if (std::strcmp (argv[1] + 2, role.name) != 0)
            continue;

        struct stat info {};

        if (fstat (helperSocket, &info) != 0 || ! S_ISSOCK (info.st_mode))
        {
            // Started by hand: there is nobody to serve.
            static constexpr char text[] = "this is a helper process of the program's own, started by the program itself\n";
            [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, sizeof (text) - 1);
            return 2;
        }

        // The program's end of the socket is what ends a helper: not a Ctrl-C to the
        // terminal's group, nor the signals that ask the program to quit, which would cut
        // its last lines short.
        for (auto signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE })
            std::signal (signal, SIG_IGN);

       #if JUCE_LINUX
        prctl (PR_SET_NAME, role.title, 0, 0, 0);
       #endif

        closeAllButTheSocket();

        // The program waits for this before it hands the helper anything.
        const char ready = readyByte;

        if (::write (helperSocket, &ready, 1) != 1)
            return 1;

        return role.run (helperSocket);
    }

    return std::nullopt;
}

OwnProcess::Child OwnProcess::start (const char* roleName, bool keepStandardError, std::string& reason)
{
    const auto executable = getExecutablePath();

    if (executable.empty())
    {
        reason = "the program's own executable cannot be found";
        return {};
    }

    int ends[2];

   #ifdef SOCK_CLOEXEC
    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
   #else
    if (socketpair (AF_UNIX, SOCK_STREAM, 0, ends) != 0)
   #endif
    {
        reason = std::string ("no socket pair: ") + std::strerror (errno);
        return {};
    }

   #ifndef SOCK_CLOEXEC
    fcntl (ends[0], F_SETFD, FD_CLOEXEC);
    fcntl (ends[1], F_SETFD, FD_CLOEXEC);
   #endif

   #ifdef SO_NOSIGPIPE
    const int on = 1;
    setsockopt (ends[0], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
   #endif

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // dup2 clears close-on-exec on the copy, so only fd 3 reaches the helper.
    posix_spawn_file_actions_adddup2 (&actions, ends[1], helperSocket);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    if (! keepStandardError)
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The program's threads may block signals, or have set handlers of their own: the
    // helper starts with none blocked and every one at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    sigdelset (&all, SIGKILL);
    sigdelset (&all, SIGSTOP);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto option = std::string ("--") + roleName;
    char* const arguments[] = { const_cast<char*> (executable.c_str()), const_cast<char*> (option.c_str()), nullptr };
    pid_t pid = -1;
    const auto error = posix_spawn (&pid, executable.c_str(), &actions, &attributes, arguments, environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (ends[1]);

    if (error != 0)
    {
        ::close (ends[0]);
        reason = "cannot start " + executable + " " + option + ": " + std::strerror (error);
        return {};
    }

    // A helper that cannot run (an executable replaced by one of another kind, an
    // emulator that does not follow the exec) never says it is ready.
    Child child { ends[0], (int) pid };
    pollfd ready { child.socket, POLLIN, 0 };
    char answer = 0;
    int result;

    do
        result = poll (&ready, 1, readyMilliseconds);
    while (result < 0 && errno == EINTR);

    if (result == 1 && ::read (child.socket, &answer, 1) == 1 && answer == readyByte)
        return child;

    ::kill ((pid_t) child.pid, SIGKILL);
    stop (child, 1000);
    reason = "cannot start " + executable + " " + option + ": it did not answer";
    return {};
}

bool OwnProcess::hasEnded (Child& child, int& status)
{
    if (child.pid <= 0)
        return true;

    int waitStatus = 0;
    const auto result = waitpid ((pid_t) child.pid, &waitStatus, WNOHANG);

    if (result == 0)
        return false;

    status = result == child.pid ? statusOf (waitStatus) : 1;

    if (child.socket >= 0)
        ::close (child.socket);

    child = {};
    return true;
}

void OwnProcess::stop (Child& child, int waitMilliseconds)
{
    if (child.socket >= 0)
    {
        ::close (child.socket);
        child.socket = -1;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMilliseconds);
    int status = 0;

    while (! hasEnded (child, status) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

#endif
