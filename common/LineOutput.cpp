#include "LineOutput.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr const char* writerRoleName = "line-writer";

   #if JUCE_WINDOWS
    class DirectSink : public LineSink
    {
    public:
        explicit DirectSink (int fdToUse) : fd (fdToUse) {}

        std::string write (const std::string& bytes, const std::atomic<bool>&) override
        {
            std::size_t offset = 0;

            while (offset < bytes.size())
            {
                const auto written = ::_write (fd, bytes.data() + offset, (unsigned) (bytes.size() - offset));

                if (written <= 0)
                    return {};

                offset += (std::size_t) written;
            }

            return {};
        }

    private:
        const int fd;
    };
   #else
    // How long a wait on a sink lasts before the writer looks whether to give up.
    constexpr int stopCheckIntervalMs = 100;

    // A helper that was ended is started again at most this often.
    constexpr auto restartInterval = std::chrono::seconds (1);

    // Waits until fd can be written, or a short while.
    void waitUntilWritable (int fd)
    {
        pollfd entry { fd, POLLOUT, 0 };
        ::poll (&entry, 1, stopCheckIntervalMs);
    }

    void pause()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (stopCheckIntervalMs));
    }

    // Writes all of bytes to fd, blocking or not, until done, an error, or stopping.
    // Returns 0, or the error.
    int writeAll (int fd, const char* bytes, std::size_t size, const std::atomic<bool>* stopping)
    {
        std::size_t offset = 0;

        while (offset < size)
        {
            const auto written = ::write (fd, bytes + offset, size - offset);

            if (written > 0)
            {
                offset += (std::size_t) written;
                continue;
            }

            if (written < 0 && errno == EINTR)
                continue;

            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                waitUntilWritable (fd);

                if (stopping != nullptr && *stopping)
                    return 0;

                continue;
            }

            return written < 0 ? errno : EIO;
        }

        return 0;
    }

    // The writer thread writes fd itself: a terminal held by Ctrl-S holds this thread
    // alone, in a wait that the end of the process interrupts.
    class DirectSink : public LineSink
    {
    public:
        explicit DirectSink (int fdToUse) : fd (fdToUse) {}

        std::string write (const std::string& bytes, const std::atomic<bool>& stopping) override
        {
            const auto error = writeAll (fd, bytes.data(), bytes.size(), &stopping);

            if (error == 0 || failed)
                return {};

            failed = true;
            return std::string ("cannot be written: ") + std::strerror (error);
        }

    private:
        const int fd;
        bool failed = false;
    };

    // Hands fd to the helper on its socket, as the one thing of its first message.
    bool sendDescriptor (int socket, int fd)
    {
        char mark = 'F';
        iovec part { &mark, 1 };
        alignas (cmsghdr) char control[CMSG_SPACE (sizeof (int))] = {};
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof (control);

        auto* header = CMSG_FIRSTHDR (&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN (sizeof (int));
        std::memcpy (CMSG_DATA (header), &fd, sizeof (int));

        for (;;)
        {
            const auto sent = ::sendmsg (socket, &message, 0);

            if (sent == 1)
                return true;

            if (sent < 0 && errno == EINTR)
                continue;

            return false;
        }
    }

    int receiveDescriptor (int socket)
    {
        char mark = 0;
        iovec part { &mark, 1 };
        alignas (cmsghdr) char control[CMSG_SPACE (sizeof (int))] = {};
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof (control);

        ssize_t received;

        do
            received = ::recvmsg (socket, &message, 0);
        while (received < 0 && errno == EINTR);

        auto* header = CMSG_FIRSTHDR (&message);

        if (received != 1 || header == nullptr || header->cmsg_type != SCM_RIGHTS)
            return -1;

        int fd = -1;
        std::memcpy (&fd, CMSG_DATA (header), sizeof (int));
        return fd;
    }

    // The helper: copies what arrives on its socket to the descriptor it was handed,
    // until the program's end closes (0), or the descriptor refuses a write (1). Its
    // writes may wait as long as the disk or the reader makes them: that is its job.
    int runWriter (int socket)
    {
        const auto fd = receiveDescriptor (socket);

        if (fd < 0)
            return 2;

        std::vector<char> buffer (65536);

        for (;;)
        {
            const auto numRead = ::read (socket, buffer.data(), buffer.size());

            if (numRead < 0 && errno == EINTR)
                continue;

            if (numRead <= 0)
                return 0;

            if (writeAll (fd, buffer.data(), (std::size_t) numRead, nullptr) != 0)
                return 1;
        }
    }

    // A helper process writes fd; this thread only sends it what to write, on a socket
    // that it waits on in short steps.
    class HelperSink : public LineSink
    {
    public:
        explicit HelperSink (int fdToUse) : fd (fdToUse) {}

        ~HelperSink() override
        {
            OwnProcess::stop (child, 0);
        }

        std::string write (const std::string& bytes, const std::atomic<bool>& stopping) override
        {
            std::string note;
            std::size_t offset = 0;

            // Where no helper could ever be started (a system or an emulator that does not
            // let a program start itself again), this thread writes, as on Windows: else
            // nothing at all would be said.
            if (direct != nullptr)
                return direct->write (bytes, stopping);

            while (offset < bytes.size() && ! stopping)
            {
                if (outputGone)
                    return note;

                if (! child.isRunning())
                {
                    if (Clock::now() < nextStart)
                    {
                        pause();
                        continue;
                    }

                    if (! startHelper (note))
                    {
                        if (direct != nullptr)
                        {
                            const auto problem = direct->write (bytes.substr (offset), stopping);
                            return problem.empty() ? note : note + "; " + problem;
                        }

                        continue;
                    }
                }

               #ifdef MSG_NOSIGNAL
                constexpr int flags = MSG_NOSIGNAL | MSG_DONTWAIT;
               #else
                constexpr int flags = MSG_DONTWAIT;     // SO_NOSIGPIPE is set on the socket
               #endif

                const auto sent = ::send (child.socket, bytes.data() + offset, bytes.size() - offset, flags);

                if (sent > 0)
                {
                    offset += (std::size_t) sent;
                    continue;
                }

                if (sent < 0 && errno == EINTR)
                    continue;

                if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                {
                    waitUntilWritable (child.socket);
                    continue;
                }

                note = helperEnded();
            }

            return note;
        }

        void finish (Clock::time_point deadline) override
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
            OwnProcess::stop (child, (int) std::clamp<long long> (left, 0, INT_MAX));
        }

    private:
        bool startHelper (std::string& note)
        {
            std::string reason;
            child = OwnProcess::start (writerRoleName, true, reason);

            if (child.isRunning() && sendDescriptor (child.socket, fd))
            {
                failedToStart = false;
                everStarted = true;
                ::fcntl (child.socket, F_SETFL, ::fcntl (child.socket, F_GETFL) | O_NONBLOCK);
                return true;
            }

            OwnProcess::stop (child, 0);

            // Where none has ever started, this system gives the program no helpers (as
            // Windows does not): it writes the descriptor itself, as there, and has nothing
            // to say of it.
            if (! everStarted)
            {
                direct = std::make_unique<DirectSink> (fd);
                return false;
            }

            // Once a helper has run, never written by this thread instead: a write to a
            // disk that hangs would keep the program from ending. Meanwhile the queue
            // fills, and counts what it drops.
            nextStart = Clock::now() + restartInterval;

            if (! failedToStart)
                note = "its writer process cannot be started (" + (reason.empty() ? std::string ("its descriptor could not be handed over") : reason)
                     + "); trying again each second";

            failedToStart = true;
            return false;
        }

        std::string helperEnded()
        {
            // Its end of the socket closed: the process has ended, or is about to.
            int status = 0;
            const auto giveUp = Clock::now() + std::chrono::seconds (1);

            while (! OwnProcess::hasEnded (child, status) && Clock::now() < giveUp)
                pause();

            if (child.isRunning())
                OwnProcess::stop (child, 0);

            // Started again at once, unless it was only just started again: one that is
            // ended again and again is not started again more than once a second.
            const auto now = Clock::now();
            nextStart = std::max (now, lastRestart + restartInterval);
            lastRestart = nextStart;

            if (status == 1)
            {
                outputGone = true;
                return "it takes no more writes (closed, or its disk full): what follows is dropped";
            }

            return "its writer process ended (status " + std::to_string (status)
                 + "); a new one was started, and lines it had not written may be lost";
        }

        const int fd;
        OwnProcess::Child child;
        Clock::time_point nextStart {}, lastRestart {};
        bool outputGone = false, failedToStart = false, everStarted = false;
        std::unique_ptr<DirectSink> direct;
    };
   #endif
}

//==============================================================================
std::unique_ptr<LineSink> LineOutput::makeDirectSink (int fd)
{
    return std::make_unique<DirectSink> (fd);
}

std::unique_ptr<LineSink> LineOutput::makeHelperSink (int fd)
{
   #if JUCE_WINDOWS
    return makeDirectSink (fd);
   #else
    return std::make_unique<HelperSink> (fd);
   #endif
}

std::unique_ptr<LineSink> LineOutput::makeSinkFor (int fd)
{
   #if ! JUCE_WINDOWS
    struct stat info {};

    // A write to a file on a disk that hangs cannot be interrupted, nor one to a pipe
    // that is full the whole program's life: a helper waits on those.
    if (::fstat (fd, &info) == 0 && (S_ISREG (info.st_mode) || S_ISFIFO (info.st_mode) || S_ISSOCK (info.st_mode)))
        return makeHelperSink (fd);
   #endif

    return makeDirectSink (fd);
}

OwnProcess::Role LineOutput::getWriterRole()
{
   #if JUCE_WINDOWS
    return { writerRoleName, "line writer", [] (int) { return 2; } };
   #else
    return { writerRoleName, "line writer", runWriter };
   #endif
}

//==============================================================================
LineOutput::State::State (std::unique_ptr<LineSink> sinkToUse, Settings settingsToUse)
    : sink (std::move (sinkToUse)), settings (std::move (settingsToUse)), queue (settings.limits),
      whenFull (settings.whenFull)
{
}

void LineOutput::State::tell (const std::string& line)
{
    const auto said = settings.programName.empty() ? line : settings.programName + ": " + line;

    if (settings.tell != nullptr)
    {
        settings.tell (said);
        return;
    }

    const std::lock_guard<std::mutex> guard (lock);
    numDroppedInAll += queue.add (said) ? 0 : 1;
}

void LineOutput::State::run()
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        const auto hasWork = [this] { return closing || ! queue.isEmpty(); };

        if (const auto due = queue.getNextDue())
            changed.wait_until (guard, *due, hasWork);
        else
            changed.wait (guard, hasWork);

        const auto last = closing;
        auto taken = queue.take (Clock::now(), last);
        roomFreed.notify_all();
        guard.unlock();

        // Said after the lines before the gap, and before any that came after it.
        if (taken.numDropped > 0)
        {
            const auto note = std::to_string (taken.numDropped) + " line(s) could not be written to " + settings.name
                            + " in time, and were dropped";

            if (settings.tell != nullptr)
                tell (note);
            else
                taken.text += (settings.programName.empty() ? note : settings.programName + ": " + note) + "\n";
        }

        if (! taken.text.empty())
            if (const auto note = sink->write (taken.text, stopping); ! note.empty())
                tell (settings.name + ": " + note);

        guard.lock();

        if (stopping || (last && queue.isEmpty()))
            break;
    }

    const auto finishBy = deadline;
    guard.unlock();
    sink->finish (finishBy);
    guard.lock();
    done = true;
    finished.notify_all();
}

//==============================================================================
LineOutput::LineOutput (std::unique_ptr<LineSink> sink, Settings settings)
    : state (std::make_shared<State> (std::move (sink), std::move (settings)))
{
    writer = std::thread ([s = state] { s->run(); });
}

LineOutput::~LineOutput()
{
    stop (Clock::now() + std::chrono::milliseconds (500));
}

void LineOutput::setWhenFull (WhenFull whenFull)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->whenFull = whenFull;
    }

    state->roomFreed.notify_all();
}

void LineOutput::say (std::string line)
{
    auto& s = *state;

    {
        std::unique_lock<std::mutex> guard (s.lock);

        if (s.whenFull == WhenFull::wait)
            s.roomFreed.wait (guard, [&] { return s.closing || s.whenFull != WhenFull::wait || s.queue.hasRoomFor (line.size()); });

        // What comes after the end is not said, and not counted: there is nobody to tell.
        if (s.closing)
            return;

        s.numDroppedInAll += s.queue.add (std::move (line)) ? 0 : 1;
    }

    s.changed.notify_one();
}

void LineOutput::sayCounted (const std::string& before, long long count, const std::string& after)
{
    auto& s = *state;

    {
        const std::lock_guard<std::mutex> guard (s.lock);

        if (s.closing)
            return;

        const auto numDropped = s.queue.getNumDropped();
        s.queue.addCounted (before, count, after, Clock::now());
        s.numDroppedInAll += s.queue.getNumDropped() - numDropped;
    }

    s.changed.notify_one();
}

void LineOutput::sayRepeated (const std::string& line)
{
    auto& s = *state;

    {
        const std::lock_guard<std::mutex> guard (s.lock);

        if (s.closing)
            return;

        const auto numDropped = s.queue.getNumDropped();
        s.queue.addRepeated (line, Clock::now());
        s.numDroppedInAll += s.queue.getNumDropped() - numDropped;
    }

    s.changed.notify_one();
}

void LineOutput::stop (Clock::time_point deadline)
{
    auto& s = *state;

    {
        const std::lock_guard<std::mutex> guard (s.lock);

        // The first call stops it; any other finds it stopping.
        if (s.closing)
            return;

        s.closing = true;
        s.deadline = deadline;
    }

    s.changed.notify_all();
    s.roomFreed.notify_all();

    bool done;

    {
        std::unique_lock<std::mutex> guard (s.lock);
        done = s.finished.wait_until (guard, deadline, [&] { return s.done; });
    }

    if (done)
    {
        writer.join();
        return;
    }

    // Held by its sink: it gives up at its next look, or ends with the process.
    s.stopping = true;
    writer.detach();
}
