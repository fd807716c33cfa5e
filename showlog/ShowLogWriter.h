#pragma once

#include "AppendFile.h"
#include "ShownMessage.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/** How long the show log's writer waits; shorter in tests. */
struct ShowLogTiming
{
    /** A line is made durable at most this long after it was written. */
    std::chrono::milliseconds syncDelay { 500 };

    /** A file that could not be written is tried again after this long. */
    std::chrono::milliseconds retryInterval { 5000 };

    /** At the end, the longest wait for the disk to take what is left. */
    std::chrono::milliseconds quitWait { 2000 };

    /** Called on the writer's thread before each append: a disk that hangs, in tests. */
    std::function<void()> beforeAppend;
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
    anew. A file that does not end in a line end (an older run cut off, an editor) gets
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

    /** Makes the folder where it is missing; null and the reason where it cannot. */
    static std::unique_ptr<ShowLogWriter> open (const juce::File& folder, std::string& reason, Timing timing = {});

    /** Writes and syncs what is still waiting, then stops; waits at most the timing's
        quitWait for it. A writer that the disk holds up longer is left to end with the
        program: what it had not written is said, as not written, and nothing is called
        back after this returns. */
    ~ShowLogWriter();

    /** Starts the writer's thread; before any write. */
    void start (Callbacks callbacks);

    /** Hands messages over in the order of their arrival; never waits for the disk.
        Beyond maxWaiting messages waiting, the newest are not written but counted. */
    void write (Batch batch);

    /** The messages not taken since the last call because maxWaiting were waiting. */
    std::size_t takeNumDropped();

    const juce::File& getFolder() const noexcept     { return folder; }

    /** About 15 MB while the disk does not answer: some 150 bytes a message (its texts
        and bytes), as ./bench.sh --show-log measures it. */
    static constexpr std::size_t maxWaiting = 100000;

private:
    struct Worker;

    ShowLogWriter (const juce::File& folder, Timing timing);

    const juce::File folder;
    const Timing timing;
    std::shared_ptr<Worker> worker;
    std::thread thread;
};
