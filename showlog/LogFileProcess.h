#pragma once

#include "OwnProcess.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/** The show log's file operations, done by a helper process of the program's own
    (`PROGRAM --show-log-writer`, see OwnProcess) where the system has such processes.

    A disk that stops answering (a failing card, a share that went away, a file system
    frozen for a backup) holds a write in the kernel, where not even SIGKILL ends it, and
    a process ends only when all its threads have. With the writes in a process of their
    own, that process alone waits for the disk: the program quits when asked, and the
    writer ends by itself once the disk answers and it has finished what it was given.

    One object speaks with one process at a time, from one thread (the log's writer
    thread). A process that dies (killed, crashed) is found by the call that it does not
    answer, or by check(); it is reaped once it has ended, and a new one is started at
    once. Each process started has a number of its own, so that a file opened in one
    that died is never taken for a file of the next. Where no process can be started
    (on Windows, or an executable that cannot be run), the program does the operations
    itself (see AppendFile).
*/
class LogFileProcess
{
public:
    /** What the helper runs on its end of the socket: the operations asked, until the
        program's end closes. */
    static int serve (int socket);

    /** The helper's role, for the programs' tables of roles (see HelperRoles). */
    static constexpr OwnProcess::Role role { "show-log-writer", "show-log writer", serve };

    /** How a process is started: the program's own executable in the writer's role,
        unless a test says otherwise. */
    using Starter = std::function<OwnProcess::Child (std::string& reason)>;

    explicit LogFileProcess (Starter starter = {});

    /** Closes the socket, which ends the process once it has done what it was given,
        and reaps it where it ends within a moment; one that the disk holds is left to
        end by itself. */
    ~LogFileProcess();

    /** Starts the process; false, and why, where it cannot: the program then does the
        operations itself. */
    bool start (std::string& reason);

    /** Whether the operations go to a process. */
    bool isRunning() const noexcept                 { return child.isRunning(); }

    /** The number of the process now running, new with each one started. */
    std::uint32_t getGeneration() const noexcept    { return generation; }

    /** What became of a process that died: said once, by takeLoss(). */
    struct Loss
    {
        bool restarted = false;
        std::string reason;     // why no new one runs, where none does
    };

    /** Whether a process died since the last call, and what followed. */
    bool takeLoss (Loss& loss);

    /** Without waiting: whether the process has ended, so that a new one is started,
        and reaps those that had died and have ended since. */
    void check();

    /** Stops the process: the program does the operations itself from now on. */
    void fallBack();

    enum class Op : std::uint32_t
    {
        open = 1,           // payload: path; value: the file's number in the process
        close,
        size,               // value: the length, or -1
        endsWithLineEnd,    // value: 1 or 0
        append,             // payload: bytes; value: the length after, or, on an error, 1 where the file could not be cut back
        sync,
        syncFolder,         // payload: path
        makeFolder,         // payload: path; its missing parents are made too
        readFrom,           // payload: offset and most bytes, 8 bytes each; value: the number of bytes, which follow the reply
        newestId,           // payload: the log's folder; value: the Id of its newest message (error ENOENT where none)
        isAt                // payload: path; value: 1 where the path leads to the file, else 0
    };

    struct Reply
    {
        /** 0, or the system's error number (errno). */
        std::int32_t error = 0;
        std::int64_t value = 0;

        /** The process went during the call (or the file was one of a process that
            went): nothing of it can be told. */
        bool lost = false;
    };

    /** Asks the process to do one operation on a file of its own, opened by the process
        of that generation (for open, makeFolder, syncFolder and newestId, file is unused)
        and waits for its answer: as long as the disk takes. Where readFrom answers, data
        holds the bytes. */
    Reply call (Op op, std::uint32_t fileGeneration, std::int32_t file,
                const void* payload = nullptr, std::size_t size = 0, std::string* data = nullptr);

private:
    void lose();
    void reapEnded();

    Starter starter;
    OwnProcess::Child child;
    std::uint32_t generation = 0;
    std::vector<OwnProcess::Child> ending;     // died, not yet ended
    bool lossToTell = false;
    Loss loss;
};
