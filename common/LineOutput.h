#pragma once

#include "LineQueue.h"
#include "OwnProcess.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/** Where an output's writer puts its bytes. Called on the output's writer thread only. */
class LineSink
{
public:
    virtual ~LineSink() = default;

    /** Writes all of bytes, unless stopping is set first. Returns a line for the output
        to say about the sink itself ("its writer process ended; a new one was
        started"), or nothing. */
    virtual std::string write (const std::string& bytes, const std::atomic<bool>& stopping) = 0;

    /** After the last write: lets what was written go out, waiting at most until deadline. */
    virtual void finish (std::chrono::steady_clock::time_point deadline)  { juce::ignoreUnused (deadline); }
};

/** One of the program's outputs (standard error, the decode tool's standard output) as
    lines that are handed over and never waited for.

    say() puts a line in a bounded queue (LineQueue) and returns; a writer thread of the
    output's own takes what waits and writes it to its sink. Where the sink does not
    keep up, the queue fills, and what does not fit is dropped, counted and said once the
    sink takes lines again: "N line(s) could not be said". An output that may wait (a
    batch tool writing a file's decoding) makes say() wait for room instead.

    stop() gives the writer until a deadline to write what waits, and never waits longer:
    a writer held by its sink is left behind, and ends with the process.
*/
class LineOutput
{
public:
    enum class WhenFull
    {
        drop,
        wait
    };

    struct Settings
    {
        LineQueue::Limits limits;
        WhenFull whenFull = WhenFull::drop;

        /** Names what could not be written: "standard error". */
        std::string name = "standard error";

        /** The program's name, in front of what the output says of itself. */
        std::string programName;

        /** Where the output says what it had to drop and what became of its sink: null for
            the output itself, among its lines. Called on the writer thread. */
        std::function<void (const std::string& line)> tell;
    };

    LineOutput (std::unique_ptr<LineSink> sink, Settings settings);
    ~LineOutput();

    /** Queues one line, without its line end. Never waits, unless the output was made to
        wait when full. Called on any thread. */
    void say (std::string line);

    /** Says "BEFORE COUNT AFTER" at most once a second for the same texts, with the
        counts of the others added up (see LineQueue::addCounted). */
    void sayCounted (const std::string& before, long long count, const std::string& after);

    /** Says a line at most once a second, with how often it came besides. */
    void sayRepeated (const std::string& line);

    /** Whether say() waits for room or drops, from now on. */
    void setWhenFull (WhenFull);

    /** Writes what waits, until deadline at most; nothing is said after. */
    void stop (std::chrono::steady_clock::time_point deadline);

    /** Lines dropped so far, all told. */
    long long getNumDropped() const noexcept    { return state->numDroppedInAll; }

    /** A sink for the file descriptor fd of this process: the writer thread writes it
        itself where it is a terminal or a device (whose write can be interrupted), and a
        helper process of the program's own writes it where it is a file, a pipe or a
        socket, so that a disk or a reader that stops holds up the helper alone. */
    static std::unique_ptr<LineSink> makeSinkFor (int fd);

    /** A sink that writes fd itself, on the writer thread. */
    static std::unique_ptr<LineSink> makeDirectSink (int fd);

    /** A sink whose helper process writes fd. */
    static std::unique_ptr<LineSink> makeHelperSink (int fd);

    /** The helper's role, for the program's table of roles. */
    static OwnProcess::Role getWriterRole();

private:
    struct State
    {
        State (std::unique_ptr<LineSink>, Settings);

        void run();
        void tell (const std::string& line);

        const std::unique_ptr<LineSink> sink;
        const Settings settings;
        std::mutex lock;
        std::condition_variable changed, roomFreed, finished;
        LineQueue queue;
        WhenFull whenFull;
        bool closing = false, done = false;
        std::atomic<bool> stopping { false };
        std::atomic<long long> numDroppedInAll { 0 };
        std::chrono::steady_clock::time_point deadline;
    };

    // Shared with the writer thread, which may outlive the output when its sink holds it.
    std::shared_ptr<State> state;
    std::thread writer;

    JUCE_DECLARE_NON_COPYABLE (LineOutput)
};
