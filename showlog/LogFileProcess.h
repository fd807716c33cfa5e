#pragma once

#include <cstddef>
#include <cstdint>

/** The show log's file operations, done by a small process of the program's own where
    the system has fork().

    A disk that stops answering (a failing card, a share that went away, a file system
    frozen for a backup) holds a write in the kernel, where not even SIGKILL ends it, and
    a process ends only when all its threads have. With the writes in a process of their
    own, that process alone waits for the disk: the program quits when asked, and the
    writer ends by itself once the disk answers and it has finished what it was given.

    The process holds nothing of the program's but the file operations: it is made before
    any thread, keeps no other file open, ignores the signals that end the program, and
    ends when the program's end of its socket closes. Where it does not run (not started,
    or on Windows), AppendFile does its work in the program itself.
*/
namespace LogFileProcess
{
    /** Starts the process. Call at the very start of main, before any thread is made:
        the process is the program as it is then, and uses nothing that a thread could
        have held. Does nothing where the system has no fork(). */
    void start();

    /** Whether the process runs, so that AppendFile asks it. */
    bool isRunning();

    enum class Op : std::uint32_t
    {
        open = 1,           // payload: path; value: the file's number in the process
        close,
        size,               // value: the length, or -1
        endsWithLineEnd,    // value: 1 or 0
        append,             // payload: bytes; value: 1 where a failed append could not be cut back
        sync,
        syncFolder,         // payload: path
        makeFolder          // payload: path; its missing parents are made too
    };

    struct Reply
    {
        /** 0, or the system's error number (errno). */
        std::int32_t error = 0;
        std::int64_t value = 0;
    };

    /** Asks the process to do one operation on a file of its own (for open, makeFolder
        and syncFolder, file is unused) and waits for its answer: as long as the disk takes.
        An error where the process has gone. */
    Reply call (Op op, std::int32_t file, const void* payload = nullptr, std::size_t size = 0);
}
