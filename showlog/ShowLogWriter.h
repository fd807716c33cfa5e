#pragma once

#include "AppendFile.h"
#include "OwnProcess.h"
#include "ShowLogAlerts.h"
#include "ShownMessage.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

/** How long the show log's writer waits; shorter in tests. */
struct ShowLogTiming
{
    /** A line is made durable at most this long after it was written. */
    std::chrono::milliseconds syncDelay { 500 };

    /** A file that could not be written is tried again after this long. */
    std::chrono::milliseconds retryInterval { 5000 };

    /** At the end, the longest wait for the disk to take what is left: short enough
        that the program ends within 2 s of being asked. */
    std::chrono::milliseconds quitWait { 1500 };

    /** At the start, the longest wait for the log's folder to be made and read. */
    std::chrono::milliseconds openWait { 1000 };

    /** Called on the writer's thread before each append: a disk that hangs, in tests. */
    std::function<void()> beforeAppend;

    /** How the writer process is started: the program's own executable in the writer's
        role (see LogFileProcess) unless a test starts something else. */
    std::function<OwnProcess::Child (std::string& reason)> startProcess;
};

/** Writes the show log on a thread of its own, so that neither the message thread nor
    a MIDI thread ever waits for the disk.

    Each batch handed over is written at once, its lines in one append to the day's
    file, and made durable within the sync delay. After each batch, written or not,
    `written` is called with it, on the writer's thread: whatever is done with a
    message after that is done only once its line is in the file.

    Where the file cannot be written (a full disk, a folder that cannot be written),
    the messages go on to `written` all the same; `notice` says so once, the file is
    tried again after the retry interval, and `notice` says when it is written again
    and how many messages were not. A file removed or renamed while open is started
    anew.

    The files are written by a process of the program's own where one can be started
    (see LogFileProcess). One that dies is replaced at once, which `notice` says, and
    the append that it was doing is finished by the next: every line is in the file
    once. Where none can be started, the writer's thread writes the files itself. A file that does not end in a line end (an older run cut off, an editor) gets
    one before the next line, with a quote first where the cut line's field was left
    open; nothing already in a file is ever changed. A new file is made durable in its
    folder before its first lines count as written.
*/
class ShowLogWriter
{
public:
    using Batch = std::vector<ShownMessage>;

    struct Callbacks
    {
        std::function<void (Batch)> written;
        std::function<void (const std::string&)> notice;
    };

    using Timing = ShowLogTiming;

    /** Starts the writer and has it make the folder where it is missing, and find the
        newest message kept there; null and the reason where the folder cannot be made.
        Waits at most the timing's openWait: a disk that has not answered by then holds
        up no start, and the log says so (once started) and catches up when it does. */
    static std::unique_ptr<ShowLogWriter> open (const juce::File& folder, std::string& reason, Timing timing = {});

    /** Writes and syncs what is still waiting, then stops; waits at most the timing's
        quitWait for it. A writer that the disk holds up longer is left to end with the
        program: what it had not written is said, as not written, and nothing is called
        back after this returns. */
    ~ShowLogWriter();

    /** Starts writing, and says what the opening had to say; before any write. */
    void start (Callbacks callbacks);

    /** Hands messages over in the order of their arrival; never waits for the disk.
        Beyond maxWaiting messages waiting, the newest are not written but counted. */
    void write (Batch batch);

    /** Hands an alert over, to be kept in its day's alerts file (see ShowLogAlerts) in
        the order of the calls, each line whole and made durable at once; never waits
        for the disk. Beyond maxWaitingAlertBytes waiting, the newest are not written,
        and the writer says how many. */
    void writeAlert (ShowLogAlerts::Entry alert);

    /** The messages not taken since the last call because maxWaiting were waiting. */
    std::size_t takeNumDropped();

    const juce::File& getFolder() const noexcept     { return folder; }

    /** The Id of the newest message kept in the folder, where the opening found it in
        time. */
    std::optional<std::uint64_t> getNewestKeptId() const noexcept     { return newestKeptId; }

    /** About 15 MB while the disk does not answer: some 150 bytes a message (its texts
        and bytes), as ./bench.sh --show-log measures it. */
    static constexpr std::size_t maxWaiting = 100000;

    /** Alerts come a few a minute in a bad performance: a megabyte is thousands of them. */
    static constexpr std::size_t maxWaitingAlertBytes = 1024 * 1024;

private:
    struct Worker;

    ShowLogWriter (const juce::File& folder, Timing timing);

    const juce::File folder;
    const Timing timing;
    std::optional<std::uint64_t> newestKeptId;
    std::shared_ptr<Worker> worker;
    std::thread thread;
};
