/*
 * Opens a file for appending, with one implementation for Windows and one for other systems. In
 * the second, open() decides whether the file is held by the separate file process or by a
 * descriptor here, and the handle keeps that choice for later calls on the file; the folder
 * functions ask anew each time. An append that fails part way uses the length taken before it to
 * cut the file back. Appending alone does not make data durable: that takes sync(), and
 * syncFolder() for the entry of a new file.
 */
#include "AppendFile.h"
#include "LogFileProcess.h"

#include <system_error>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS

// Opened without sharing deletion, so that the file cannot be removed or renamed while
// it is open; others may read and append.
struct AppendFile::Handle
{
    HANDLE file = INVALID_HANDLE_VALUE;
};

namespace
{
    // Reads the thread's last error, so it must be called before another system call replaces it.
    std::string lastError()
    {
        return std::system_category().message ((int) GetLastError());
    }
}

std::unique_ptr<AppendFile> AppendFile::open (const juce::File& path, std::string& reason)
{
    auto handle = std::make_unique<Handle>();
    // OPEN_ALWAYS keeps the contents of an existing file; read access is there for
    // endsWithLineEnd().
    handle->file = CreateFileW (path.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle->file == INVALID_HANDLE_VALUE)
    {
        reason = lastError();
        return nullptr;
    }

    return std::unique_ptr<AppendFile> (new AppendFile (std::move (handle)));
}

AppendFile::~AppendFile()
{
    CloseHandle (handle->file);
}

juce::int64 AppendFile::getSize() const
{
    LARGE_INTEGER size;
    return GetFileSizeEx (handle->file, &size) ? (juce::int64) size.QuadPart : -1;
}

bool AppendFile::endsWithLineEnd() const
{
    const auto size = getSize();

    // An empty file counts as true, since a line added to it starts at the beginning; a negative
    // size, which means unknown, counts as false.
    if (size <= 0)
        return size == 0;

    OVERLAPPED at {};
    // The 64-bit position of the last byte is split into two halves: for a size of 4294967297 it
    // is 4294967296, which gives Offset 0 and OffsetHigh 1.
    at.Offset = (DWORD) ((size - 1) & 0xffffffff);
    at.OffsetHigh = (DWORD) ((size - 1) >> 32);
    char last = 0;
    DWORD numRead = 0;
    return ReadFile (handle->file, &last, 1, &numRead, &at) && numRead == 1 && last == '\n';
}

bool AppendFile::append (const std::string& bytes, std::string& reason)
{
    const auto sizeBefore = getSize();

    // Both offsets all ones: at the end of the file, as the file is when it is written.
    OVERLAPPED atEnd {};
    atEnd.Offset = 0xffffffff;
    atEnd.OffsetHigh = 0xffffffff;
    DWORD numWritten = 0;

    if (WriteFile (handle->file, bytes.data(), (DWORD) bytes.size(), &numWritten, &atEnd) && numWritten == bytes.size())
        return true;

    // The reason is settled before the cut back below, whose own call could replace the last
    // error.
    reason = numWritten < bytes.size() && GetLastError() == ERROR_SUCCESS ? std::string ("the disk is full") : lastError();

    // With 100 bytes before and 30 of 50 written, the file ends at 130 and is set back to 100. If
    // the earlier length is unknown, the file is left as it is.
    if (sizeBefore >= 0)
    {
        FILE_END_OF_FILE_INFO end {};
        end.EndOfFile.QuadPart = sizeBefore;
        SetFileInformationByHandle (handle->file, FileEndOfFileInfo, &end, sizeof (end));
    }

    return false;
}

bool AppendFile::sync (std::string& reason)
{
    if (FlushFileBuffers (handle->file))
        return true;

    reason = lastError();
    return false;
}

bool AppendFile::isStillAt (const juce::File&) const
{
    return true;
}

bool AppendFile::syncFolder (const juce::File&, std::string&)
{
    return true;
}

bool AppendFile::makeFolder (const juce::File& folder, std::string& reason)
{
    const auto result = folder.createDirectory();
    reason = result.getErrorMessage().toStdString();
    return result.wasOk();
}

#else

// Where the log's file process runs, it holds the file and does every operation (see
// LogFileProcess); otherwise the program does them itself.
struct AppendFile::Handle
{
    // An open file has one of these set and the other at -1; the methods take remote >= 0 as the
    // sign to call the process.
    int fd = -1;
    int remote = -1;

    // The remote file's identity, taken when it was opened: whether its path still leads
    // to it is then a stat of the program's own, with no call to the process.
    dev_t device = 0;
    // 0 means that the identity could not be taken, and isStillAt() then answers false.
    ino_t inode = 0;
};

namespace
{
    using Op = LogFileProcess::Op;

    LogFileProcess::Reply call (Op op, int remote, const juce::String& path)
    {
        return LogFileProcess::call (op, remote, path.toRawUTF8(), (std::size_t) path.getNumBytesAsUTF8());
    }
}

std::unique_ptr<AppendFile> AppendFile::open (const juce::File& path, std::string& reason)
{
    auto handle = std::make_unique<Handle>();

    if (LogFileProcess::isRunning())
    {
        const auto reply = call (Op::open, -1, path.getFullPathName());

        if (reply.error != 0)
        {
            reason = std::strerror (reply.error);
            return nullptr;
        }

        handle->remote = (int) reply.value;
        struct stat named;

        if (stat (path.getFullPathName().toRawUTF8(), &named) == 0)
        {
            handle->device = named.st_dev;
            handle->inode = named.st_ino;
        }

        return std::unique_ptr<AppendFile> (new AppendFile (std::move (handle)));
    }

    // O_APPEND moves each write to the end of the file at that moment, so no position is kept
    // here; O_CLOEXEC keeps programs started later from inheriting the descriptor.
    handle->fd = ::open (path.getFullPathName().toRawUTF8(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    if (handle->fd < 0)
    {
        reason = std::strerror (errno);
        return nullptr;
    }

    return std::unique_ptr<AppendFile> (new AppendFile (std::move (handle)));
}

AppendFile::~AppendFile()
{
    if (handle->remote >= 0)
        LogFileProcess::call (Op::close, handle->remote);
    else
        ::close (handle->fd);
}

juce::int64 AppendFile::getSize() const
{
    if (handle->remote >= 0)
    {
        const auto reply = LogFileProcess::call (Op::size, handle->remote);
        return reply.error == 0 ? reply.value : -1;
    }

    struct stat info;
    return fstat (handle->fd, &info) == 0 ? (juce::int64) info.st_size : -1;
}

bool AppendFile::endsWithLineEnd() const
{
    if (handle->remote >= 0)
    {
        const auto reply = LogFileProcess::call (Op::endsWithLineEnd, handle->remote);
        // A failed call counts as no line end, like a last byte that cannot be read below.
        return reply.error == 0 && reply.value == 1;
    }

    const auto size = getSize();

    if (size <= 0)
        return size == 0;

    char last = 0;
    return pread (handle->fd, &last, 1, (off_t) size - 1) == 1 && last == '\n';
}

bool AppendFile::append (const std::string& bytes, std::string& reason)
{
    if (handle->remote >= 0)
    {
        const auto reply = LogFileProcess::call (Op::append, handle->remote, bytes.data(), bytes.size());

        if (reply.error == 0)
            return true;

        reason = std::strerror (reply.error);

        // Here a value of 1 alongside the error means that the cut back failed too.
        if (reply.value == 1)
            reason += " (and the file could not be cut back to its last whole line)";

        return false;
    }

    const auto sizeBefore = getSize();
    std::size_t numWritten = 0;

    // A write may take fewer bytes than offered: if 30 of 50 go in, the next turn offers the 20
    // from offset 30. A signal that interrupts it before anything is written just repeats the
    // turn.
    while (numWritten < bytes.size())
    {
        const auto result = ::write (handle->fd, bytes.data() + numWritten, bytes.size() - numWritten);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
        {
            // A result of 0 sets no errno, so a full disk is reported for it. The text is made
            // before ftruncate, which may change errno.
            reason = std::strerror (result < 0 ? errno : ENOSPC);

            if (sizeBefore >= 0 && ftruncate (handle->fd, (off_t) sizeBefore) != 0)
                reason += " (and the file could not be cut back to its last whole line)";

            return false;
        }

        numWritten += (std::size_t) result;
    }

    return true;
}

bool AppendFile::sync (std::string& reason)
{
    if (handle->remote >= 0)
    {
        const auto reply = LogFileProcess::call (Op::sync, handle->remote);

        if (reply.error != 0)
            reason = std::strerror (reply.error);

        return reply.error == 0;
    }

   #if JUCE_MAC
    const auto result = fsync (handle->fd);
   #else
    // fdatasync also commits the new length, which is needed to read the added bytes back, but may
    // leave out the file's times.
    const auto result = fdatasync (handle->fd);
   #endif

    if (result == 0)
        return true;

    reason = std::strerror (errno);
    return false;
}

bool AppendFile::syncFolder (const juce::File& folder, std::string& reason)
{
    if (LogFileProcess::isRunning())
    {
        const auto reply = call (Op::syncFolder, -1, folder.getFullPathName());

        if (reply.error != 0)
            reason = std::strerror (reply.error);

        return reply.error == 0;
    }

    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0 || fsync (fd) != 0)
    {
        // Read before close, which may change errno.
        reason = std::strerror (errno);

        if (fd >= 0)
            ::close (fd);

        return false;
    }

    ::close (fd);
    return true;
}

bool AppendFile::makeFolder (const juce::File& folder, std::string& reason)
{
    // An existing folder needs no call to the process, and leaves reason as it was.
    if (folder.isDirectory())
        return true;

    if (LogFileProcess::isRunning())
    {
        const auto reply = call (Op::makeFolder, -1, folder.getFullPathName());

        if (reply.error != 0)
            reason = std::strerror (reply.error);

        return reply.error == 0;
    }

    const auto result = folder.createDirectory();
    reason = result.getErrorMessage().toStdString();
    return result.wasOk();
}

// Device and inode together identify a file, so a new file made under the old name does not pass
// for the open one.
bool AppendFile::isStillAt (const juce::File& path) const
{
    if (handle->remote >= 0)
    {
        struct stat named;
        return stat (path.getFullPathName().toRawUTF8(), &named) == 0 && handle->inode != 0
            && named.st_dev == handle->device && named.st_ino == handle->inode;
    }

    struct stat open, named;
    return fstat (handle->fd, &open) == 0
        && stat (path.getFullPathName().toRawUTF8(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

#endif

// Private, so open() uses new instead of std::make_unique, which could not reach it.
AppendFile::AppendFile (std::unique_ptr<Handle> handleToUse) : handle (std::move (handleToUse)) {}
