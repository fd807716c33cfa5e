#pragma once

#include "AppendFile.h"
#include "ShownMessage.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/** How long the show log's writer waits; shorter in tests. */
struct ShowLogTiming
{
    /** A line is made durable at most this long after it was written. */
    std::chrono::milliseconds syncDelay { 500 };

    /** A file that could not be written is tried again after this long. */
    std::chrono::milliseconds retryInterval { 5000 };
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

    /** Writes and syncs what is still waiting, then stops. */
    ~ShowLogWriter();

    /** Starts the writer's thread; before any write. */
    void start (Callbacks callbacks);

    /** Hands messages over in the order of their arrival; never waits for the disk. */
    void write (Batch batch);

    const juce::File& getFolder() const noexcept     { return folder; }

private:
    ShowLogWriter (const juce::File& folder, Timing timing);

    using Clock = std::chrono::steady_clock;

    void run();
    void writeBatch (const Batch& batch);
    bool writeDay (const juce::File& file, const std::string& lines, std::string& reason);
    void syncNow();
    void fail (const juce::File& file, const std::string& reason, std::size_t numUnwritten);

    const juce::File folder;
    const Timing timing;
    Callbacks callbacks;

    std::mutex lock;
    std::condition_variable wake;
    std::vector<Batch> waiting;     // guarded by lock
    bool stopping = false;          // guarded by lock

    // The writer's thread's own.
    std::unique_ptr<AppendFile> file;
    juce::File filePath;
    std::string fileStart;  // what goes before the next lines of the open file
    bool newFile = false;   // made by this writer, and not yet durable in its folder
    bool unsynced = false;
    Clock::time_point syncDue;
    bool failing = false;
    Clock::time_point nextAttempt;
    std::size_t numUnwritten = 0;

    std::thread thread;
};
