/*
 * Reads a capture from a file or standard input through plain file descriptors, with small
 * wrappers that hide the differences between Windows and POSIX. open() makes the object, and
 * read() then waits in short steps, looking at the stop flag before each one. The flag belongs to
 * the caller and must outlive the input.
 */
#include "CaptureInput.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <poll.h>
 #include <unistd.h>
#endif

namespace
{
   #if JUCE_WINDOWS
    int openFile (const char* path)                         { return _open (path, _O_RDONLY | _O_BINARY); }
    // _read takes its count as an unsigned int and returns an int, so a larger request is cut to
    // 2^30 bytes, which fits both.
    long readFile (int fd, char* buffer, size_t size)       { return _read (fd, buffer, (unsigned int) juce::jmin (size, (size_t) 1 << 30)); }
    void closeFile (int fd)                                 { _close (fd); }
    // In text mode, line ends would be translated and a byte 1A taken for the end of the input,
    // which would spoil binary MIDI.
    int getStandardInput()                                  { _setmode (0, _O_BINARY); return 0; }

    // Windows has no poll for pipes; a read there waits, and Ctrl-C ends the process.
    bool waitForData (int, int)                             { return true; }
   #else
    int openFile (const char* path)                         { return ::open (path, O_RDONLY); }
    long readFile (int fd, char* buffer, size_t size)       { return ::read (fd, buffer, size); }
    void closeFile (int fd)                                 { ::close (fd); }
    int getStandardInput()                                  { return STDIN_FILENO; }

    bool waitForData (int fd, int timeoutMs)
    {
        pollfd request { fd, POLLIN, 0 };
        // A hang-up or an error also counts as ready, so that the read after it reports the end or
        // the failure. An interrupted poll counts as no data, and the caller goes round again.
        return ::poll (&request, 1, timeoutMs) > 0;
    }
   #endif

    constexpr int stopCheckMs = 100;
}

std::unique_ptr<FileCaptureInput> FileCaptureInput::open (const std::string& path, const std::atomic<bool>* stopRequested,
                                                          std::string& reason)
{
    // Standard input is not this object's to close, hence false.
    if (path == "-")
        return std::unique_ptr<FileCaptureInput> (new FileCaptureInput (getStandardInput(), false, stopRequested));

    const auto fd = openFile (path.c_str());

    if (fd < 0)
    {
        reason = std::strerror (errno);
        return nullptr;
    }

    struct stat info {};

    // On POSIX a directory opens for reading without complaint, and only the read would fail.
    if (fstat (fd, &info) == 0 && S_ISDIR (info.st_mode))
    {
        closeFile (fd);
        reason = std::strerror (EISDIR);
        return nullptr;
    }

    return std::unique_ptr<FileCaptureInput> (new FileCaptureInput (fd, true, stopRequested));
}

FileCaptureInput::FileCaptureInput (int fileDescriptor, bool shouldClose, const std::atomic<bool>* stopRequested)
    : fd (fileDescriptor), ownsFd (shouldClose), stop (stopRequested)
{
    struct stat info {};
    // Only a regular file is not live; where fstat fails, the input is taken as live.
    live = ! (fstat (fd, &info) == 0 && S_ISREG (info.st_mode));
}

FileCaptureInput::~FileCaptureInput()
{
    if (ownsFd)
        closeFile (fd);
}

long FileCaptureInput::read (char* buffer, size_t size)
{
    for (;;)
    {
        if (stop != nullptr && stop->load())
            return 0;

        // Waiting in steps, so that a stop request is seen even where no data comes.
        if (! waitForData (fd, stopCheckMs))
        {
            if (onWaiting)
                onWaiting();

            continue;
        }

        const auto numRead = readFile (fd, buffer, size);

        // A read that a signal interrupted is tried again, by way of the stop check at the top.
        if (numRead >= 0 || errno != EINTR)
            return numRead;
    }
}
