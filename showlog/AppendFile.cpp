/*
 * Opens, reads, extends and syncs one append-only file, with one implementation for Windows and
 * one for the other systems. open() settles who does the work for as long as the file is open: on
 * Windows the program itself, elsewhere the LogFileProcess where it runs, or else a descriptor of
 * the program's own. The calls on an open file follow that choice through the Handle. A failed
 * append tries to cut the file back to the size taken before it. A process that holds the file
 * must outlive the AppendFile, whose destructor still calls it.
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
    // GetLastError() tells only of the thread's latest failing call, so this has to run before
    // another system call can replace the code.
    std::string lastError()
    {
        return std::system_category().message ((int) GetLastError());
    }
}

std::unique_ptr<AppendFile> AppendFile::open (LogFileProcess*, const juce::File& path, std::string& reason)
{
    auto handle = std::make_unique<Handle>();
    handle->file = CreateFileW (path.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle->file == INVALID_HANDLE_VALUE)
    {
        reason = lastError();
        return nullptr;
    }

    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<AppendFile> file (new AppendFile (std::move (handle)));
    // A size that cannot be told is -1; the maximum makes it 0, so knownEnd does not start out
    // negative.
    file->knownEnd = std::max<juce::int64> (0, file->getSize());
    return file;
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

    // An empty file counts as ending in a line end, since a line added to it starts at its
    // beginning; an unknown size (-1) answers false.
    if (size <= 0)
        return size == 0;

    OVERLAPPED at {};
    // The 64-bit offset is split into two 32-bit halves. For a size of 4294967298 the last byte is
    // at 4294967297, which gives Offset 1 and OffsetHigh 1.
    at.Offset = (DWORD) ((size - 1) & 0xffffffff);
    at.OffsetHigh = (DWORD) ((size - 1) >> 32);
    char last = 0;
    DWORD numRead = 0;
    return ReadFile (handle->file, &last, 1, &numRead, &at) && numRead == 1 && last == '\n';
}

bool AppendFile::append (const std::string& bytes, std::string& reason)
{
    // Taken before the write, since it is the length that a failed write is cut back to.
    const auto sizeBefore = getSize();

    // Both offsets all ones: at the end of the file, as the file is when it is written.
    OVERLAPPED atEnd {};
    atEnd.Offset = 0xffffffff;
    atEnd.OffsetHigh = 0xffffffff;
    DWORD numWritten = 0;

    if (WriteFile (handle->file, bytes.data(), (DWORD) bytes.size(), &numWritten, &atEnd) && numWritten == bytes.size())
    {
        // The maximum keeps the old value where getSize() fails and gives -1.
        knownEnd = std::max<juce::int64> (knownEnd, getSize());
        return true;
    }

    // A short count without an error code is told as a full disk. The reason is put together
    // before the cut below, which could replace the error code.
    reason = numWritten < bytes.size() && GetLastError() == ERROR_SUCCESS ? std::string ("the disk is full") : lastError();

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

bool AppendFile::readFrom (juce::int64 offset, std::size_t maxBytes, std::string& bytes) const
{
    // Filled to the full size first, and cut to what was read at the end. After a false return the
    // content means nothing.
    bytes.assign (maxBytes, '\0');
    std::size_t numRead = 0;

    while (numRead < bytes.size())
    {
        OVERLAPPED at {};
        const auto from = offset + (juce::int64) numRead;
        at.Offset = (DWORD) (from & 0xffffffff);
        at.OffsetHigh = (DWORD) (from >> 32);
        DWORD count = 0;

        // At most 1 MiB is asked for at a time, which keeps the count within a DWORD: 2.5 MiB are
        // read as 1, 1 and 0.5 MiB.
        if (! ReadFile (handle->file, bytes.data() + numRead, (DWORD) std::min<std::size_t> (bytes.size() - numRead, 1 << 20), &count, &at))
        {
            // Reading at or past the end with an explicit offset fails with this code; it ends the
            // loop with what was read so far and is no error.
            if (GetLastError() != ERROR_HANDLE_EOF)
                return false;

            break;
        }

        if (count == 0)
            break;

        numRead += count;
    }

    bytes.resize (numRead);
    return true;
}

bool AppendFile::isStillAt (const juce::File&) const
{
    // The sharing mode chosen in open() keeps the file from being renamed or removed while it is
    // open, so there is nothing to look up.
    return true;
}

bool AppendFile::syncFolder (LogFileProcess*, const juce::File&, std::string&)
{
    return true;
}

bool AppendFile::makeFolder (LogFileProcess*, const juce::File& folder, std::string& reason)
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
    // Stays -1 where the process holds the file.
    int fd = -1;

    // The process's file: its number there, and the process's.
    LogFileProcess* process = nullptr;
    int remote = -1;
    // The process's generation when the file was opened. Numbers are given out again by each new
    // process, so the number alone could name another file there; call() refuses a generation that
    // is not the current one.
    std::uint32_t generation = 0;

    // Settled in open() and not changed afterwards: when the process goes, the file does not turn
    // into a local one, and its calls fail as lost until it is opened anew.
    bool isRemote() const noexcept      { return process != nullptr; }

    LogFileProcess::Reply call (LogFileProcess::Op op, const void* payload = nullptr, std::size_t size = 0, std::string* data = nullptr) const
    {
        return process->call (op, generation, remote, payload, size, data);
    }
};

namespace
{
    using Op = LogFileProcess::Op;

    // For operations on a path instead of an open file: the file number is -1, and the path is
    // sent without a terminating zero, its length going with the request.
    LogFileProcess::Reply callWithPath (LogFileProcess& process, Op op, const juce::String& path)
    {
        return process.call (op, process.getGeneration(), -1, path.toRawUTF8(), (std::size_t) path.getNumBytesAsUTF8());
    }

    bool isRunning (LogFileProcess* process)
    {
        return process != nullptr && process->isRunning();
    }

    // Sets the reason only on failure. A lost reply carries the EPIPE that call() fills in, not an
    // error of the file, so it gets words of its own.
    bool succeeded (const LogFileProcess::Reply& reply, std::string& reason)
    {
        if (reply.error != 0)
            reason = reply.lost ? std::string ("the show log writer went") : std::string (std::strerror (reply.error));

        return reply.error == 0;
    }
}

std::unique_ptr<AppendFile> AppendFile::open (LogFileProcess* process, const juce::File& path, std::string& reason)
{
    auto handle = std::make_unique<Handle>();

    if (isRunning (process))
    {
        handle->generation = process->getGeneration();
        const auto reply = callWithPath (*process, Op::open, path.getFullPathName());

        if (! succeeded (reply, reason))
            return nullptr;

        // Set only once the process has opened the file, as this is what makes the handle remote.
        handle->process = process;
        handle->remote = (int) reply.value;
    }
    else
    {
        // O_APPEND makes the system move each write to the current end, whoever else wrote in
        // between. O_CLOEXEC keeps the descriptor out of programs started later.
        handle->fd = ::open (path.getFullPathName().toRawUTF8(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

        if (handle->fd < 0)
        {
            reason = std::strerror (errno);
            return nullptr;
        }
    }

    std::unique_ptr<AppendFile> file (new AppendFile (std::move (handle)));
    // Where the process is lost during this call the size is -1 and knownEnd 0; the file is still
    // returned, and its later calls fail.
    file->knownEnd = std::max<juce::int64> (0, file->getSize());
    return file;
}

AppendFile::~AppendFile()
{
    // A file of a process that went was closed with it.
    if (handle->isRemote())
        handle->call (Op::close);
    else
        ::close (handle->fd);
}

juce::int64 AppendFile::getSize() const
{
    if (handle->isRemote())
    {
        const auto reply = handle->call (Op::size);
        return reply.error == 0 ? reply.value : -1;
    }

    struct stat info;
    return fstat (handle->fd, &info) == 0 ? (juce::int64) info.st_size : -1;
}

bool AppendFile::endsWithLineEnd() const
{
    if (handle->isRemote())
    {
        const auto reply = handle->call (Op::endsWithLineEnd);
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
    if (handle->isRemote())
    {
        const auto reply = handle->call (Op::append, bytes.data(), bytes.size());

        if (succeeded (reply, reason))
        {
            // On success the value is the file's size after the write, or -1 where that could not
            // be told, which the maximum passes over.
            knownEnd = std::max (knownEnd, (juce::int64) reply.value);
            return true;
        }

        // With an error from the process, the value 1 says that cutting back failed too. A lost
        // reply has no answer from the process, so its value says nothing about the file.
        if (! reply.lost && reply.value == 1)
            reason += " (and the file could not be cut back to its last whole line)";

        return false;
    }

    // Has to be read before the first write. If a file of 1000 bytes takes 120 of 300 new ones and
    // then the disk is full, it is cut from 1120 back to 1000.
    const auto sizeBefore = getSize();
    std::size_t numWritten = 0;

    while (numWritten < bytes.size())
    {
        const auto result = ::write (handle->fd, bytes.data() + numWritten, bytes.size() - numWritten);

        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
        {
            // A write that takes nothing and reports no error leaves errno unset, so it is treated
            // as a full disk; going round again could loop forever.
            reason = std::strerror (result < 0 ? errno : ENOSPC);

            if (sizeBefore >= 0 && ftruncate (handle->fd, (off_t) sizeBefore) != 0)
                reason += " (and the file could not be cut back to its last whole line)";

            return false;
        }

        numWritten += (std::size_t) result;
    }

    knownEnd = std::max (knownEnd, getSize());
    return true;
}

bool AppendFile::readFrom (juce::int64 offset, std::size_t maxBytes, std::string& bytes) const
{
    if (handle->isRemote())
    {
        // Sent as two 64-bit numbers, offset first, as the process unpacks them. It sends at most
        // 16 MiB back, so a short result need not mean the end of the file.
        const std::uint64_t range[] { (std::uint64_t) offset, (std::uint64_t) maxBytes };
        std::string reason;
        return succeeded (handle->call (Op::readFrom, range, sizeof (range), &bytes), reason);
    }

    bytes.assign (maxBytes, '\0');
    std::size_t numRead = 0;

    while (numRead < bytes.size())
    {
        const auto result = pread (handle->fd, bytes.data() + numRead, bytes.size() - numRead, (off_t) (offset + (juce::int64) numRead));

        if (result < 0 && errno == EINTR)
            continue;

        if (result < 0)
            return false;

        // Zero means the end of the file: bytes comes out shorter than maxBytes, or empty for an
        // offset past the end, and that is a success.
        if (result == 0)
            break;

        numRead += (std::size_t) result;
    }

    bytes.resize (numRead);
    return true;
}

bool AppendFile::sync (std::string& reason)
{
    if (handle->isRemote())
        return succeeded (handle->call (Op::sync), reason);

   #if JUCE_MAC
    const auto result = fsync (handle->fd);
   #else
    const auto result = fdatasync (handle->fd);
   #endif

    if (result == 0)
        return true;

    reason = std::strerror (errno);
    return false;
}

bool AppendFile::syncFolder (LogFileProcess* process, const juce::File& folder, std::string& reason)
{
    if (isRunning (process))
        return succeeded (callWithPath (*process, Op::syncFolder, folder.getFullPathName()), reason);

    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0 || fsync (fd) != 0)
    {
        // Read before the close below, which could change errno.
        reason = std::strerror (errno);

        if (fd >= 0)
            ::close (fd);

        return false;
    }

    ::close (fd);
    return true;
}

bool AppendFile::makeFolder (LogFileProcess* process, const juce::File& folder, std::string& reason)
{
    // Asked of the process where it runs: even a look at the folder waits for a disk
    // that does not answer.
    if (isRunning (process))
        return succeeded (callWithPath (*process, Op::makeFolder, folder.getFullPathName()), reason);

    if (folder.isDirectory())
        return true;

    const auto result = folder.createDirectory();
    reason = result.getErrorMessage().toStdString();
    return result.wasOk();
}

bool AppendFile::isStillAt (const juce::File& path) const
{
    // Asked of the process too: a stat of the program's own would wait, for good, for a
    // share that stopped answering.
    if (handle->isRemote())
    {
        // Kept in a variable because toRawUTF8() points into the string, which has to live until
        // the call is done.
        const auto name = path.getFullPathName();
        const auto reply = handle->call (Op::isAt, name.toRawUTF8(), (std::size_t) name.getNumBytesAsUTF8());

        // A process that went has its file reopened anyway, by the next one.
        return reply.error != 0 || reply.value == 1;
    }

    // Device and inode together identify a file, whatever its name. If the log was renamed and a
    // new file made at the path, both stats succeed but the inodes differ, so the answer is false;
    // a path that leads nowhere fails in stat.
    struct stat open, named;
    return fstat (handle->fd, &open) == 0
        && stat (path.getFullPathName().toRawUTF8(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

#endif

AppendFile::AppendFile (std::unique_ptr<Handle> handleToUse) : handle (std::move (handleToUse)) {}
