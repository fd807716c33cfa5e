/*
 * Chooses the kind of reader for the system and, where helper processes exist, holds both ends of
 * the conversation with them. The program's side takes an idle helper or starts one, sends a
 * request, and reads a fixed-size answer followed by its payload, without blocking beyond poll.
 * Helpers that answered are kept for later calls; those that did not in time are cut off and
 * reaped later. The helper's side, serve, loops over blocking reads and does the folder work
 * through ShowLogFolder. Both sides must agree on the structs and on the size limits, since the
 * bytes travel as they lie in memory.
 */
#include "ShowLogReader.h"

#if JUCE_WINDOWS

std::shared_ptr<ShowLogReader> ShowLogReader::open (const juce::File& folder)
{
    return openWithThreads (folder);
}

// No helper is used here, so being asked to serve ends at once with a failure code.
int ShowLogReader::serve (int)
{
    return 1;
}

#else

#include "OwnProcess.h"
#include "SocketTransfer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

/*  What the program and its reader say to each other over their socket: a request, then
    its answer, one at a time.

    request: Request, then pathBytes of the path (the folder for a list, else the file)
    answer:  Answer, then payloadBytes: the bytes read, or for a list one line a day,
             its name, a tab and its size
*/
namespace
{
    // Starts at 1, so a zeroed request matches no operation and falls to the default case in
    // serve.
    enum class Op : std::uint32_t
    {
        listDays = 1,
        listDaysWithSizes,
        read,
        readEnd
    };

    // Sent as raw memory, which works because both ends are the same program. A change to the
    // fields changes the protocol for both sides at once.
    struct Request
    {
        std::uint32_t op;
        std::uint32_t pathBytes;
        std::int64_t offset;
        std::uint64_t maxBytes;
    };

    struct Answer
    {
        std::uint32_t found;
        // Fills the four bytes before fileSize, so that the struct has no unset padding to send.
        std::uint32_t unused;
        std::int64_t fileSize;
        std::int64_t offset;
        std::uint64_t payloadBytes;
    };

    // Checked on both sides: call refuses a longer path with a reason, and serve ends rather than
    // make room for it.
    constexpr std::uint32_t maxPathBytes = 4096;

    // A list of a year of days is some 10 KB; of years that nobody cleared, still small.
    constexpr std::uint64_t maxListBytes = 4 * 1024 * 1024;

   #ifdef MSG_NOSIGNAL
    // Writing to a helper that has ended then fails with an error that transfer can report, where
    // the signal would by default end the program.
    constexpr int sendFlags = MSG_NOSIGNAL;
   #else
    constexpr int sendFlags = 0;    // SO_NOSIGPIPE is set on the socket instead
   #endif

    //==========================================================================
    // The helper's side: blocking, as long as the folder takes.
    using SocketTransfer::readAll;
    using SocketTransfer::sendAll;

    // One day becomes, for example, "2026-12-16.csv", a tab, "5120" and a line feed. Names that
    // passed isDayFileName hold neither tab nor line feed, so the separators cannot be mistaken.
    std::string formatDays (const std::vector<ShowLogFolder::Day>& days)
    {
        std::string text;

        for (const auto& day : days)
            text += day.fileName.toStdString() + "\t" + std::to_string (day.size) + "\n";

        return text;
    }

    // Undoes formatDays and keeps its order, newest first. Text after the last line feed is
    // ignored, and a line without a tab or with a name that is not a day's is skipped.
    std::vector<ShowLogFolder::Day> parseDays (std::string_view text)
    {
        std::vector<ShowLogFolder::Day> days;

        for (std::size_t at = 0, end; (end = text.find ('\n', at)) != std::string_view::npos; at = end + 1)
        {
            const auto line = text.substr (at, end - at);
            const auto tab = line.find ('\t');

            if (tab == std::string_view::npos || ! ShowLogFolder::isDayFileName (line.substr (0, tab)))
                continue;

            days.push_back ({ juce::String (std::string (line.substr (0, tab))),
                              juce::String (std::string (line.substr (tab + 1))).getLargeIntValue() });
        }

        return days;
    }

    //==========================================================================
    // The program's side: every wait bounded by the call's deadline, and ended at once
    // by the reader's stop.
    class ProcessReader final : public ShowLogReader
    {
    public:
        explicit ProcessReader (juce::File folderToUse) : ShowLogReader (std::move (folderToUse))
        {
            if (::pipe (wake) != 0)
                wake[0] = wake[1] = -1;

            // Closed on exec, so that a program started from here does not hold the wake pipe
            // open.
            for (auto fd : wake)
                if (fd >= 0)
                    fcntl (fd, F_SETFD, FD_CLOEXEC);
        }

        // Touches idle without the lock, so no call may still be running on another thread. The
        // order matters: after stop, no helper can be added to idle.
        ~ProcessReader() override
        {
            stop();

            // An idle reader ends as soon as its socket closes; one left behind, once the
            // folder lets it.
            for (auto& child : idle)
                OwnProcess::stop (child, 200);

            reapLeftBehind();

            for (auto fd : wake)
                if (fd >= 0)
                    ::close (fd);
        }

        std::optional<std::vector<Day>> listDays (bool withSizes, Clock::time_point deadline, std::string& reason) override
        {
            std::string payload;
            const auto path = folder.getFullPathName().toStdString();

            // Offset and maxBytes stay 0 for a list; exchange bounds its answer by maxListBytes
            // instead.
            if (! call ({ (std::uint32_t) (withSizes ? Op::listDaysWithSizes : Op::listDays), 0, 0, 0 }, path, deadline,
                        reason, payload))
                return std::nullopt;

            return parseDays (payload);
        }

        std::optional<Piece> read (const juce::String& fileName, juce::int64 offset, std::size_t maxBytes,
                                   bool fromEnd, Clock::time_point deadline, std::string& reason) override
        {
            Piece piece;
            const auto path = folder.getChildFile (fileName).getFullPathName().toStdString();
            // Capped here because serve ends on a request for more than maxPieceBytes. The
            // pathBytes of 0 is filled in by call.
            const Request request { (std::uint32_t) (fromEnd ? Op::readEnd : Op::read), 0, offset,
                                    (std::uint64_t) std::min (maxBytes, maxPieceBytes) };
            Answer answer {};

            if (! call (request, path, deadline, reason, piece.bytes, &answer))
                return std::nullopt;

            piece.found = answer.found != 0;
            piece.fileSize = answer.fileSize;
            piece.offset = answer.offset;
            return piece;
        }

        void stop() override
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (stopped)
                return;

            stopped = true;

            // Never read: the pipe stays readable, and every wait sees it.
            if (wake[1] >= 0)
            {
                const char byte = 0;
                [[maybe_unused]] const auto written = ::write (wake[1], &byte, 1);
            }
        }

    private:
        // Carries out one request with one helper, and decides by the outcome what becomes of that
        // helper: kept, left behind or stopped. On failure the payload may hold part of an answer,
        // so callers must not use it.
        bool call (Request request, const std::string& path, Clock::time_point deadline, std::string& reason,
                   std::string& payload, Answer* answerOut = nullptr)
        {
            if (path.size() > maxPathBytes)
            {
                reason = "the show log's folder has too long a path";
                return false;
            }

            request.pathBytes = (std::uint32_t) path.size();

            // Past its deadline while it waited for a worker: a reader that may well answer
            // is not to be left behind for that.
            if (Clock::now() >= deadline)
            {
                reason = "the show log's folder is not answering";
                return false;
            }

            // A reader kept from an earlier call may have ended meanwhile (killed by hand):
            // then one more try, with a new one.
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                auto reused = false;
                auto child = take (reused, reason);

                // The reason was given where the helper was refused or failed to start.
                if (! child.isRunning())
                    return false;

                Answer answer {};
                const auto outcome = exchange (child.socket, request, path, deadline, answer, payload);

                if (outcome == Outcome::answered)
                {
                    giveBack (child);

                    if (answerOut != nullptr)
                        *answerOut = answer;

                    return true;
                }

                // The helper may still be at work, or half of its answer may be on the way. Its
                // socket cannot serve another call, as that call would read the old answer as its
                // own.
                if (outcome == Outcome::late)
                {
                    leaveBehind (child);
                    reason = "the show log's folder is not answering";
                    return false;
                }

                // The connection broke or the answer was larger than allowed, so this helper is
                // not used again.
                OwnProcess::stop (child, 100);
                reason = "the show log's reader ended";

                // Only a helper that had been idle earns another try; a new one that fails at once
                // gives no reason to expect better from the next.
                if (! reused)
                    return false;
            }

            return false;
        }

        // Gives an idle helper if there is one, or else starts one. A child that is not running
        // means none was to be had.
        OwnProcess::Child take (bool& reused, std::string& reason)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                // Reaped before the count below is looked at, so that helpers which have ended
                // since make room for new ones.
                reapLeftBehind();

                if (stopped)
                {
                    reason = "the show log's reader has stopped";
                    return {};
                }

                if (! idle.empty())
                {
                    auto child = idle.back();
                    idle.pop_back();
                    reused = true;
                    return child;
                }

                // Each of these waits for the folder already: another would only wait too.
                if ((int) leftBehind.size() >= maxLeftBehind)
                {
                    reason = "the show log's folder is not answering";
                    return {};
                }
            }

            // Started with the lock released, so that other calls and stop need not wait for it.
            auto child = OwnProcess::start (roleName, false, reason);

            // Needed by transfer: send and recv must return at once when they cannot go on, so
            // that the waiting is done in waitFor, where the deadline and stop are seen.
            if (child.isRunning())
                fcntl (child.socket, F_SETFL, fcntl (child.socket, F_GETFL) | O_NONBLOCK);

            return child;
        }

        void giveBack (OwnProcess::Child child)
        {
            std::unique_lock<std::mutex> guard (lock);

            if (! stopped)
            {
                idle.push_back (child);
                return;
            }

            // Released first, so that nobody waits for the lock while this helper is being ended.
            guard.unlock();
            OwnProcess::stop (child, 100);
        }

        void leaveBehind (OwnProcess::Child child)
        {
            // Its socket closed, it ends by itself once the folder answers; it is reaped then.
            ::close (child.socket);
            child.socket = -1;
            const std::lock_guard<std::mutex> guard (lock);
            // From here on it counts towards maxLeftBehind, until reapLeftBehind finds that it has
            // ended.
            leftBehind.push_back (child);
        }

        // Called with the lock held, or at the end.
        void reapLeftBehind()
        {
            for (auto child = leftBehind.begin(); child != leftBehind.end();)
            {
                int status = 0;

                if (OwnProcess::hasEnded (*child, status))
                    child = leftBehind.erase (child);
                else
                    ++child;
            }
        }

        // For waitFor, answered means that the socket is ready; for transfer, that all bytes went
        // through. Late covers the deadline, a stop and a failed poll; failed means a broken
        // connection or an answer over its limit.
        enum class Outcome { answered, late, failed };

        // Waits for the socket to be ready until the deadline, or until stopped.
        Outcome waitFor (int socket, short events, Clock::time_point deadline)
        {
            for (;;)
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

                if (left <= 0)
                    return Outcome::late;

                pollfd fds[] = { { socket, events, 0 }, { wake[0], POLLIN, 0 } };
                // The milliseconds left were rounded down, so one is added to avoid waking just
                // before the deadline. The cap keeps the value within an int: with 90 s left, poll
                // waits about 60 s, the loop works out the rest, and it waits again. Without a
                // wake pipe only the socket is watched.
                const auto result = ::poll (fds, wake[0] >= 0 ? 2 : 1, (int) std::min<long long> (left, 60000) + 1);

                if (result < 0 && errno == EINTR)
                    continue;

                // Looked at before the socket, so that a stop wins even when an answer is ready.
                // Without a pipe, revents keeps its initial 0.
                if (result < 0 || (fds[1].revents & POLLIN) != 0)
                    return Outcome::late;

                // Any event counts, also a hang-up or an error: the next send or recv then reports
                // what happened.
                if (fds[0].revents != 0)
                    return Outcome::answered;
            }
        }

        // Tries first and waits only when the socket would block, so a part sent or received just
        // moves the position on. A size of 0 succeeds at once, as for the payload of an empty
        // list.
        Outcome transfer (int socket, char* bytes, std::size_t size, bool sending, Clock::time_point deadline)
        {
            while (size > 0)
            {
                const auto result = sending ? ::send (socket, bytes, size, sendFlags) : ::recv (socket, bytes, size, 0);

                if (result > 0)
                {
                    bytes += result;
                    size -= (std::size_t) result;
                    continue;
                }

                // A recv of 0 means that the helper closed its end. Would-block and an interrupted
                // call are no failures and lead to the wait below.
                if (result == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    return Outcome::failed;

                if (const auto ready = waitFor (socket, sending ? POLLOUT : POLLIN, deadline); ready != Outcome::answered)
                    return ready;
            }

            return Outcome::answered;
        }

        Outcome exchange (int socket, const Request& request, const std::string& path, Clock::time_point deadline,
                          Answer& answer, std::string& payload)
        {
            auto message = std::string (reinterpret_cast<const char*> (&request), sizeof (request)) + path;

            if (const auto sent = transfer (socket, message.data(), message.size(), true, deadline); sent != Outcome::answered)
                return sent;

            if (const auto got = transfer (socket, reinterpret_cast<char*> (&answer), sizeof (answer), false, deadline);
                got != Outcome::answered)
                return got;

            const auto limit = request.op == (std::uint32_t) Op::read || request.op == (std::uint32_t) Op::readEnd
                                 ? request.maxBytes : maxListBytes;

            // Checked before the resize, so that a wrong length cannot make the program allocate
            // without bound.
            if (answer.payloadBytes > limit)
                return Outcome::failed;

            payload.resize ((std::size_t) answer.payloadBytes);
            return transfer (socket, payload.data(), payload.size(), false, deadline);
        }

        std::mutex lock;
        std::vector<OwnProcess::Child> idle;          // guarded by lock
        std::vector<OwnProcess::Child> leftBehind;    // guarded by lock
        bool stopped = false;                         // guarded by lock
        int wake[2] { -1, -1 };
    };
}

std::shared_ptr<ShowLogReader> ShowLogReader::open (const juce::File& folder)
{
    // Where the program cannot start itself again (under an emulator), threads read.
    if (! OwnProcess::canStartHelpers())
        return openWithThreads (folder);

    // Starts no helper yet; the first call that needs one does.
    return std::make_shared<ProcessReader> (folder);
}

// Answers one request after another until the socket closes. Returns 0 when the other side is
// gone, and 2 for a request that breaks the protocol, as the place of the next request in the
// stream would then be unknown.
int ShowLogReader::serve (int socket)
{
    std::string path, payload;

    for (;;)
    {
        Request request {};

        if (! readAll (socket, &request, sizeof (request)))
            return 0;

        // Before any memory is set aside or a file is opened. The limit on maxBytes applies to
        // lists too, which send 0.
        if (request.pathBytes > maxPathBytes || request.maxBytes > maxPieceBytes)
            return 2;

        path.resize (request.pathBytes);

        if (! readAll (socket, path.data(), path.size()))
            return 0;

        const auto target = juce::File (juce::String::fromUTF8 (path.data(), (int) path.size()));
        Answer answer {};

        switch ((Op) request.op)
        {
            case Op::listDays:
            case Op::listDaysWithSizes:
                payload = formatDays (ShowLogFolder::listDays (target, (Op) request.op == Op::listDaysWithSizes));
                // Set for every list: a folder that is missing or empty gives an empty payload,
                // not an answer of its own.
                answer.found = 1;
                break;

            case Op::read:
            case Op::readEnd:
            {
                auto piece = ShowLogFolder::readPiece (target, request.offset, (std::size_t) request.maxBytes, (Op) request.op == Op::readEnd);
                answer.found = piece.found ? 1 : 0;
                answer.fileSize = piece.fileSize;
                // The offset actually used, which readPiece works out from the file's length for
                // readEnd and clamps for read.
                answer.offset = piece.offset;
                payload = std::move (piece.bytes);
                break;
            }

            default:
                return 2;
        }

        // Set last, once the payload is final: exchange reads exactly this many bytes, and a wrong
        // count would shift every later answer on this socket.
        answer.payloadBytes = payload.size();

        if (! sendAll (socket, &answer, sizeof (answer)) || ! sendAll (socket, payload.data(), payload.size()))
            return 0;
    }
}

#endif
