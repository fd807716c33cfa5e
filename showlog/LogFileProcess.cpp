#include "LogFileProcess.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS

void LogFileProcess::start() {}

bool LogFileProcess::isRunning()
{
    return false;
}

LogFileProcess::Reply LogFileProcess::call (Op, std::int32_t, const void*, std::size_t)
{
    return { 1, 0 };
}

#else

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#if JUCE_LINUX
 #include <sys/prctl.h>
 #include <sys/syscall.h>
#endif

namespace
{
    struct Request
    {
        std::uint32_t op;
        std::int32_t file;
        std::uint64_t size;
    };

    // The program's end of the socket: -1 where no process runs, or once it has gone.
    // Read without the lock, which a call holds while the disk takes its time.
    std::atomic<int> programEnd { -1 };
    std::mutex callLock;

    // Repeats a transfer (a read or a send) until all of size bytes have gone; false at
    // the socket's end or on an error.
    template <typename Byte, typename Transfer>
    bool transferAll (Byte* bytes, std::size_t size, Transfer transfer)
    {
        while (size > 0)
        {
            const auto result = transfer (bytes, size);

            if (result < 0 && errno == EINTR)
                continue;

            if (result <= 0)
                return false;

            bytes += result;
            size -= (std::size_t) result;
        }

        return true;
    }

    bool readAll (int fd, void* data, std::size_t size)
    {
        return transferAll (static_cast<char*> (data), size, [fd] (char* bytes, std::size_t n) { return ::read (fd, bytes, n); });
    }

    bool writeAll (int fd, const void* data, std::size_t size)
    {
       #ifdef MSG_NOSIGNAL
        constexpr int flags = MSG_NOSIGNAL;
       #else
        constexpr int flags = 0;    // SO_NOSIGPIPE is set on the socket instead
       #endif

        return transferAll (static_cast<const char*> (data), size,
                            [fd] (const char* bytes, std::size_t n) { return ::send (fd, bytes, n, flags); });
    }

    //==========================================================================
    // The process's side. It was made before any thread, so it may allocate.
    constexpr int maxFiles = 16;

    int makeFolders (std::string path)
    {
        for (std::size_t slash = path.find ('/', 1); ; slash = path.find ('/', slash + 1))
        {
            const auto prefix = path.substr (0, slash);

            if (::mkdir (prefix.c_str(), 0755) != 0 && errno != EEXIST)
                return errno;

            if (slash == std::string::npos)
                return 0;
        }
    }

    [[noreturn]] void serve (int socket)
    {
        int files[maxFiles];
        std::fill (std::begin (files), std::end (files), -1);
        std::string payload;

        for (;;)
        {
            Request request {};

            if (! readAll (socket, &request, sizeof (request)))
                _exit (0);

            payload.resize ((std::size_t) request.size);

            if (request.size > 0 && ! readAll (socket, payload.data(), payload.size()))
                _exit (0);

            const auto fd = request.file >= 0 && request.file < maxFiles ? files[request.file] : -1;
            LogFileProcess::Reply reply;
            struct stat info {};

            switch ((LogFileProcess::Op) request.op)
            {
                case LogFileProcess::Op::open:
                {
                    const auto slot = std::find (std::begin (files), std::end (files), -1);
                    const auto opened = slot == std::end (files) ? -1 : ::open (payload.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

                    if (opened < 0)
                    {
                        reply.error = slot == std::end (files) ? EMFILE : errno;
                    }
                    else
                    {
                        *slot = opened;
                        reply.value = slot - std::begin (files);
                    }

                    break;
                }

                case LogFileProcess::Op::close:
                    if (fd >= 0)
                    {
                        ::close (fd);
                        files[request.file] = -1;
                    }

                    break;

                case LogFileProcess::Op::size:
                    reply.value = fd >= 0 && fstat (fd, &info) == 0 ? (std::int64_t) info.st_size : -1;
                    break;

                case LogFileProcess::Op::endsWithLineEnd:
                {
                    char last = 0;
                    const auto size = fd >= 0 && fstat (fd, &info) == 0 ? (std::int64_t) info.st_size : -1;
                    reply.value = size == 0 || (size > 0 && pread (fd, &last, 1, (off_t) size - 1) == 1 && last == '\n') ? 1 : 0;
                    break;
                }

                case LogFileProcess::Op::append:
                {
                    // One write where the system takes it whole; where it fails, the file is
                    // cut back to its length before, so that no partial line stays.
                    const auto sizeBefore = fd >= 0 && fstat (fd, &info) == 0 ? (std::int64_t) info.st_size : -1;
                    std::size_t numWritten = 0;

                    while (fd >= 0 && numWritten < payload.size())
                    {
                        const auto result = ::write (fd, payload.data() + numWritten, payload.size() - numWritten);

                        if (result < 0 && errno == EINTR)
                            continue;

                        if (result <= 0)
                        {
                            reply.error = result < 0 ? errno : ENOSPC;
                            break;
                        }

                        numWritten += (std::size_t) result;
                    }

                    if (fd < 0)
                        reply.error = EBADF;
                    else if (reply.error != 0 && sizeBefore >= 0 && ftruncate (fd, (off_t) sizeBefore) != 0)
                        reply.value = 1;

                    break;
                }

                case LogFileProcess::Op::sync:
                   #if JUCE_MAC
                    reply.error = fd < 0 ? EBADF : fsync (fd) == 0 ? 0 : errno;
                   #else
                    reply.error = fd < 0 ? EBADF : fdatasync (fd) == 0 ? 0 : errno;
                   #endif
                    break;

                case LogFileProcess::Op::syncFolder:
                {
                    const auto folder = ::open (payload.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    reply.error = folder < 0 || fsync (folder) != 0 ? errno : 0;

                    if (folder >= 0)
                        ::close (folder);

                    break;
                }

                case LogFileProcess::Op::makeFolder:
                    reply.error = makeFolders (payload);
                    break;

                default:
                    reply.error = EINVAL;
            }

            if (! writeAll (socket, &reply, sizeof (reply)))
                _exit (0);
        }
    }

    // What the process keeps of the program: its socket, and /dev/null for the standard
    // streams, so that a reader of the program's output is not kept waiting by it.
    void keepOnly (int socket)
    {
        const auto null = ::open ("/dev/null", O_RDWR);

        for (int stream = 0; stream < 3; ++stream)
            if (null >= 0)
                dup2 (null, stream);

       #if JUCE_LINUX && defined (SYS_close_range)
        if (socket > 3)
            syscall (SYS_close_range, 3u, (unsigned) socket - 1, 0u);

        syscall (SYS_close_range, (unsigned) socket + 1, ~0u, 0u);
       #else
        const auto maxFd = std::min<long> (sysconf (_SC_OPEN_MAX), 65536);

        for (int fd = 3; fd < maxFd; ++fd)
            if (fd != socket)
                ::close (fd);
       #endif
    }
}

void LogFileProcess::start()
{
    if (programEnd >= 0)
        return;

    int ends[2];

    if (socketpair (AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return;

   #ifdef SO_NOSIGPIPE
    const int on = 1;
    setsockopt (ends[0], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
   #endif

    const auto child = fork();

    if (child == 0)
    {
        ::close (ends[0]);

        // The program's end is what ends it: not a Ctrl-C to the terminal's group, nor
        // the signals that ask the program to quit, which would cut its last lines short.
        for (auto signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE })
            std::signal (signal, SIG_IGN);

       #if JUCE_LINUX
        prctl (PR_SET_NAME, "show-log writer", 0, 0, 0);
       #endif

        keepOnly (ends[1]);
        serve (ends[1]);
    }

    ::close (ends[1]);

    if (child < 0)
    {
        ::close (ends[0]);
        return;
    }

    fcntl (ends[0], F_SETFD, FD_CLOEXEC);
    programEnd = ends[0];
}

bool LogFileProcess::isRunning()
{
    return programEnd >= 0;
}

LogFileProcess::Reply LogFileProcess::call (Op op, std::int32_t file, const void* payload, std::size_t size)
{
    // Only the log's writer calls, one operation at a time; a caller that waits here
    // waits for the disk, as it would have without the process.
    const std::lock_guard<std::mutex> guard (callLock);
    Reply reply;

    if (programEnd < 0)
    {
        reply.error = EPIPE;
        return reply;
    }

    const Request request { (std::uint32_t) op, file, (std::uint64_t) size };

    if (! writeAll (programEnd, &request, sizeof (request))
        || (size > 0 && ! writeAll (programEnd, payload, size))
        || ! readAll (programEnd, &reply, sizeof (reply)))
    {
        // The process has gone: from now on the program writes its files itself.
        ::close (programEnd);
        programEnd = -1;
        reply = {};
        reply.error = EPIPE;
    }

    return reply;
}

#endif
