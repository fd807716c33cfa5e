/*
 * Lets a helper process do the log's file operations, so that a disk that stops answering holds up
 * the helper. serve() is the helper's loop: it reads a request from the socket, carries it out on
 * its table of open files and sends the reply. call() is the program's side and waits for that
 * reply. When the exchange breaks off, lose() puts the helper aside, starts another and keeps a
 * Loss for takeLoss(). Each start raises the generation, which makes files of earlier helpers
 * invalid, and helpers that have not ended yet wait in a list until they can be reaped.
 */
#include "LogFileProcess.h"
#include "ShowLogFolder.h"
#include "SocketTransfer.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <fcntl.h>
 #include <sys/socket.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    // More processes that died and have not ended yet (each held by a disk that does not
    // answer) than this, and no new one is started: the program writes itself.
    constexpr std::size_t maxEnding = 8;
}

#if JUCE_WINDOWS

int LogFileProcess::serve (int)
{
    return 1;
}

LogFileProcess::Reply LogFileProcess::call (Op, std::uint32_t, std::int32_t, const void*, std::size_t, std::string*)
{
    // No process runs here: the program does its files itself.
    Reply reply;
    reply.error = EPIPE;
    reply.lost = true;
    return reply;
}

#else

namespace
{
    using SocketTransfer::readAll;
    using SocketTransfer::sendAll;

    // The most that readFrom sends back at once.
    constexpr std::uint64_t maxRead = 16 * 1024 * 1024;

    // Gives -1 for a folder without messages, which serve() turns into ENOENT.
    std::int64_t newestIdIn (const juce::File& folder)
    {
        const auto newest = ShowLogFolder::readNewest (folder, 1);
        return newest.empty() ? -1 : (std::int64_t) newest.back().id;
    }

    // Sent as raw bytes ahead of size bytes of payload, so both ends of the socket have to agree
    // on this layout.
    struct Request
    {
        std::uint32_t op;
        std::int32_t file;
        std::uint64_t size;
    };

    // What value means depends on the operation: a file number, a size, a yes or no, an id, or for
    // readFrom the count of bytes that follow. The unused field puts value at offset 8 without
    // hidden padding.
    struct WireReply
    {
        std::int32_t error;
        std::int32_t unused;
        std::int64_t value;
    };

    //==========================================================================
    // The helper's side.
    constexpr int maxFiles = 16;

    // Makes each parent in turn, then the folder itself: "/a/b/c" gives "/a", "/a/b" and "/a/b/c".
    // The search starts at 1 so that the leading slash does not give an empty prefix. EEXIST is
    // passed over because the upper folders are usually there.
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

    // A missing file (-1) gives -1 as well, so callers need not check the descriptor first.
    std::int64_t sizeOf (int fd)
    {
        struct stat info {};
        return fd >= 0 && fstat (fd, &info) == 0 ? (std::int64_t) info.st_size : -1;
    }

    // One write where the system takes it whole; where it fails, the file is cut back to
    // its length before, so that no partial line stays.
    WireReply append (int fd, const std::string& bytes)
    {
        WireReply reply {};

        if (fd < 0)
        {
            reply.error = EBADF;
            return reply;
        }

        const auto sizeBefore = sizeOf (fd);
        std::size_t numWritten = 0;

        while (numWritten < bytes.size())
        {
            const auto result = ::write (fd, bytes.data() + numWritten, bytes.size() - numWritten);

            if (result < 0 && errno == EINTR)
                continue;

            if (result <= 0)
            {
                // A write of nothing without an error is reported as a full disk, because errno
                // says nothing then.
                reply.error = result < 0 ? errno : ENOSPC;
                break;
            }

            numWritten += (std::size_t) result;
        }

        // The value has two meanings: after an error, 0 says that the file was cut back and 1 that
        // it was not; after success it is the new size.
        if (reply.error != 0)
            reply.value = sizeBefore >= 0 && ftruncate (fd, (off_t) sizeBefore) == 0 ? 0 : 1;
        else
            reply.value = sizeOf (fd);

        return reply;
    }
}

int LogFileProcess::serve (int socket)
{
    // A file size limit makes an append fail, as a full disk does, and does not end
    // the writer.
    std::signal (SIGXFSZ, SIG_IGN);

    // A file's number is its index here, and -1 marks a free slot, which a later open may fill
    // again.
    int files[maxFiles];
    std::fill (std::begin (files), std::end (files), -1);
    std::string payload, data;

    for (;;)
    {
        Request request {};

        // The loop ends when no whole request can be read any more, as when the program closes its
        // end of the socket.
        if (! readAll (socket, &request, sizeof (request)))
            return 0;

        payload.resize ((std::size_t) request.size);

        if (request.size > 0 && ! readAll (socket, payload.data(), payload.size()))
            return 0;

        // A number outside the table, such as the -1 sent with path operations, becomes descriptor
        // -1, which the cases below turn into an error or a negative answer.
        const auto fd = request.file >= 0 && request.file < maxFiles ? files[request.file] : -1;
        WireReply reply {};
        data.clear();

        switch ((Op) request.op)
        {
            case Op::open:
            {
                const auto slot = std::find (std::begin (files), std::end (files), -1);
                // The payload has no terminating zero of its own; c_str() adds it. With all 16
                // slots taken nothing is opened and the reply is EMFILE.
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

            case Op::close:
                if (fd >= 0)
                {
                    ::close (fd);
                    // Frees the number for the next open. Closing a number that is not open is no
                    // error.
                    files[request.file] = -1;
                }

                break;

            case Op::size:
                reply.value = sizeOf (fd);
                break;

            case Op::endsWithLineEnd:
            {
                char last = 0;
                const auto size = sizeOf (fd);
                // Answers 1 for an empty file and 0 where the size or the last byte cannot be
                // read.
                reply.value = size == 0 || (size > 0 && pread (fd, &last, 1, (off_t) size - 1) == 1 && last == '\n') ? 1 : 0;
                break;
            }

            case Op::append:
                reply = append (fd, payload);
                break;

            case Op::sync:
               #if JUCE_MAC
                reply.error = fd < 0 ? EBADF : fsync (fd) == 0 ? 0 : errno;
               #else
                reply.error = fd < 0 ? EBADF : fdatasync (fd) == 0 ? 0 : errno;
               #endif
                break;

            case Op::syncFolder:
            {
                const auto folder = ::open (payload.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                // errno is taken here, before the close below could change it.
                reply.error = folder < 0 || fsync (folder) != 0 ? errno : 0;

                if (folder >= 0)
                    ::close (folder);

                break;
            }

            case Op::makeFolder:
                reply.error = makeFolders (payload);
                break;

            case Op::readFrom:
            {
                std::uint64_t range[2] {};

                if (fd < 0 || payload.size() != sizeof (range))
                {
                    reply.error = fd < 0 ? EBADF : EINVAL;
                    break;
                }

                std::memcpy (range, payload.data(), sizeof (range));
                // Caps the buffer at 16 MiB whatever was asked: a request for 20 MiB gets 16 at
                // most, and the rest takes another call with a later offset.
                data.resize ((std::size_t) std::min (range[1], maxRead));
                std::size_t numRead = 0;

                while (numRead < data.size())
                {
                    const auto result = pread (fd, data.data() + numRead, data.size() - numRead, (off_t) (range[0] + numRead));

                    if (result < 0 && errno == EINTR)
                        continue;

                    if (result < 0)
                        reply.error = errno;

                    if (result <= 0)
                        break;

                    numRead += (std::size_t) result;
                }

                // After an error the bytes already read are dropped, so that none follow the
                // reply; call() reads none then, and the socket stays in step.
                data.resize (reply.error == 0 ? numRead : 0);
                reply.value = (std::int64_t) data.size();
                break;
            }

            case Op::isAt:
            {
                struct stat open {}, named {};
                // A path that leads nowhere is a plain 0 and not an error, because the program
                // takes an error here to mean a lost process.
                reply.value = fd >= 0 && fstat (fd, &open) == 0 && stat (payload.c_str(), &named) == 0
                              && open.st_dev == named.st_dev && open.st_ino == named.st_ino ? 1 : 0;
                break;
            }

            case Op::newestId:
                reply.value = newestIdIn (juce::File (juce::String::fromUTF8 (payload.data(), (int) payload.size())));
                reply.error = reply.value < 0 ? ENOENT : 0;
                break;

            // The payload has been read by now, so an unknown operation is refused without
            // upsetting the next request.
            default:
                reply.error = EINVAL;
        }

        // The reply goes first because its value tells the program how many bytes to read after
        // it. Only readFrom fills data.
        if (! sendAll (socket, &reply, sizeof (reply)) || (! data.empty() && ! sendAll (socket, data.data(), data.size())))
            return 0;
    }
}

LogFileProcess::Reply LogFileProcess::call (Op op, std::uint32_t fileGeneration, std::int32_t file,
                                            const void* payload, std::size_t size, std::string* data)
{
    Reply reply;
    // Operations on a path or folder can go to whichever process runs now; the others name a file
    // that only the process that opened it knows.
    const auto ofFile = op != Op::open && op != Op::makeFolder && op != Op::syncFolder && op != Op::newestId;

    // A file of a process that went is of no other.
    if (! child.isRunning() || (ofFile && fileGeneration != generation))
    {
        reply.error = EPIPE;
        reply.lost = true;
        return reply;
    }

    const Request request { (std::uint32_t) op, file, (std::uint64_t) size };
    WireReply answer {};

    // Strictly one request, then its reply. Nothing in a reply ties it to a request, so two calls
    // must not overlap.
    auto answered = sendAll (child.socket, &request, sizeof (request))
                 && (size == 0 || sendAll (child.socket, payload, size))
                 && readAll (child.socket, &answer, sizeof (answer));

    if (answered && op == Op::readFrom && answer.error == 0)
    {
        std::string bytes ((std::size_t) std::max<std::int64_t> (0, answer.value), '\0');
        answered = readAll (child.socket, bytes.data(), bytes.size());

        // Handed over even where the bytes broke off, so a caller has to go by the reply.
        if (data != nullptr)
            *data = std::move (bytes);
    }

    if (! answered)
    {
        // After a broken exchange nobody knows where in the stream the socket stands, so the
        // process is given up. The request is not sent again: the old process may or may not have
        // carried it out, and the file has to be opened anew.
        lose();
        reply.error = EPIPE;
        reply.lost = true;
        return reply;
    }

    // An error from the file itself, such as a full disk, is passed on and leaves the process
    // running.
    reply.error = answer.error;
    reply.value = answer.value;
    return reply;
}

#endif

//==============================================================================
LogFileProcess::LogFileProcess (Starter starterToUse) : starter (std::move (starterToUse))
{
    if (starter == nullptr)
        starter = [] (std::string& reason) { return OwnProcess::start (role.name, false, reason); };
}

LogFileProcess::~LogFileProcess()
{
    OwnProcess::stop (child, 500);

    // What died and has not ended yet is left to end by itself; what has is reaped.
    reapEnded();
}

bool LogFileProcess::start (std::string& reason)
{
    if (child.isRunning())
        return true;

    reapEnded();

    // Checked after reaping, so only those that still hang count. With 8 of them no other is
    // started.
    if (ending.size() >= maxEnding)
    {
        reason = std::to_string (ending.size()) + " that died have not ended yet";
        return false;
    }

    child = starter (reason);

    if (! child.isRunning())
        return false;

    // Raised only when a new process runs, which makes every file opened through the one before
    // answer as lost.
    ++generation;
    return true;
}

// Tells each loss once: the flag is cleared here, and the next call gives false until another
// process is lost.
bool LogFileProcess::takeLoss (Loss& lossToTake)
{
    if (! std::exchange (lossToTell, false))
        return false;

    lossToTake = std::exchange (loss, {});
    return true;
}

void LogFileProcess::check()
{
    int status = 0;

    // Finds a process that died between calls, which call() would notice only at the next request.
    if (child.isRunning() && OwnProcess::hasEnded (child, status))
    {
        // Reaped already; a new one takes its place.
        child = {};
        lose();
        return;
    }

    reapEnded();
}

// Gives the process up without starting another or recording a loss. Until start() succeeds, calls
// answer as lost, and files opened meanwhile are the program's own.
void LogFileProcess::fallBack()
{
    if (! child.isRunning())
        return;

    OwnProcess::stop (child, 0);

    // Stopping does not wait, so a process held by its disk may still be there; it is kept to be
    // reaped later.
    if (child.isRunning())
        ending.push_back (child);

    child = {};
}

// Reached from call() with a process that may still run, and from check() with child already
// cleared, where the first part is skipped.
void LogFileProcess::lose()
{
    // What was in the process's socket is gone with it; it is reaped once it ends.
    if (child.isRunning())
    {
        OwnProcess::stop (child, 0);

        if (child.isRunning())
            ending.push_back (child);

        child = {};
    }

    loss = {};
    // Comes after the old process was put aside, because start() does nothing while child runs. A
    // reason for failing lands in the loss; one not yet taken is replaced.
    loss.restarted = start (loss.reason);
    lossToTell = true;
}

// hasEnded() also reaps a process that has ended, so its entry is dropped at once and not asked
// about again.
void LogFileProcess::reapEnded()
{
    ending.erase (std::remove_if (ending.begin(), ending.end(), [] (OwnProcess::Child& dead)
                  {
                      int status = 0;
                      return OwnProcess::hasEnded (dead, status);
                  }), ending.end());
}
