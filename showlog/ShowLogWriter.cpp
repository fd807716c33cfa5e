#include "ShowLogWriter.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"

#include <algorithm>
#include <utility>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Whether a file ends inside a quoted field: an odd number of quotes in all, since a
    // quote inside a field is written twice. Read in pieces; only done for a file whose
    // last line was cut off.
    bool endsInsideQuotes (const juce::File& path)
    {
        juce::FileInputStream in (path);
        std::size_t numQuotes = 0;
        char buffer[65536];

        while (in.openedOk() && ! in.isExhausted())
        {
            const auto numRead = in.read (buffer, (int) sizeof (buffer));

            if (numRead <= 0)
                break;

            numQuotes += (std::size_t) std::count (buffer, buffer + numRead, '"');
        }

        return numQuotes % 2 == 1;
    }
}

/** What the writer's thread works with. It is shared with the thread, so that a thread
    that the disk holds past the end can be left to end with the program. */
struct ShowLogWriter::Worker
{
    Worker (const juce::File& folderToUse, Timing timingToUse)
        : folder (folderToUse), timing (std::move (timingToUse))
    {
    }

    void run();
    void writeBatch (const Batch& batch);
    bool writeDay (const juce::File& file, const std::string& lines, std::string& reason);
    void syncNow();
    void fail (const juce::File& file, const std::string& reason, std::size_t numUnwritten);
    void hand (Batch batch);
    void notify (const std::string& text);

    const juce::File folder;
    const Timing timing;
    Callbacks callbacks;

    std::mutex lock;
    std::condition_variable wake, finishedChanged;
    std::vector<Batch> waiting;     // guarded by lock
    std::size_t numWaiting = 0;     // guarded by lock: waiting, and the batch being written
    std::size_t numDropped = 0;     // guarded by lock
    bool stopping = false;          // guarded by lock
    bool finished = false;          // guarded by lock

    // Held while a callback runs; once abandoned, none runs again.
    std::mutex callbackLock;
    bool abandoned = false;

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
};

std::unique_ptr<ShowLogWriter> ShowLogWriter::open (const juce::File& folder, std::string& reason, Timing timing)
{
    if (const auto result = folder.createDirectory(); result.failed())
    {
        reason = result.getErrorMessage().toStdString();
        return nullptr;
    }

    return std::unique_ptr<ShowLogWriter> (new ShowLogWriter (folder, std::move (timing)));
}

ShowLogWriter::ShowLogWriter (const juce::File& folderToUse, Timing timingToUse)
    : folder (folderToUse), timing (timingToUse),
      worker (std::make_shared<Worker> (folderToUse, std::move (timingToUse)))
{
}

ShowLogWriter::~ShowLogWriter()
{
    {
        const std::lock_guard<std::mutex> guard (worker->lock);
        worker->stopping = true;
    }

    worker->wake.notify_one();

    if (! thread.joinable())
        return;

    std::size_t numLeft = 0;

    {
        std::unique_lock<std::mutex> guard (worker->lock);

        if (worker->finishedChanged.wait_for (guard, timing.quitWait, [this] { return worker->finished; }))
        {
            guard.unlock();
            thread.join();
            return;
        }

        numLeft = worker->numWaiting;
    }

    // The disk holds the writer up: the program ends without it, and what it had not
    // written is the count's. Its thread keeps the worker alive and calls nothing back.
    worker->notify ("show log " + folder.getFullPathName().toStdString() + ": the disk did not answer before the end; up to "
                    + std::to_string (numLeft) + " message(s) are not written");

    {
        const std::lock_guard<std::mutex> guard (worker->callbackLock);
        worker->abandoned = true;
    }

    thread.detach();
}

void ShowLogWriter::start (Callbacks callbacksToUse)
{
    worker->callbacks = std::move (callbacksToUse);
    thread = std::thread ([w = worker] { w->run(); });
}

void ShowLogWriter::write (Batch batch)
{
    {
        const std::lock_guard<std::mutex> guard (worker->lock);
        const auto room = maxWaiting > worker->numWaiting ? maxWaiting - worker->numWaiting : 0;

        if (batch.size() > room)
        {
            worker->numDropped += batch.size() - room;
            batch.erase (batch.begin() + (std::ptrdiff_t) room, batch.end());
        }

        if (batch.empty())
            return;

        worker->numWaiting += batch.size();
        worker->waiting.push_back (std::move (batch));
    }

    worker->wake.notify_one();
}

std::size_t ShowLogWriter::takeNumDropped()
{
    const std::lock_guard<std::mutex> guard (worker->lock);
    return std::exchange (worker->numDropped, 0);
}

void ShowLogWriter::Worker::hand (Batch batch)
{
    const std::lock_guard<std::mutex> guard (callbackLock);

    if (! abandoned && callbacks.written != nullptr)
        callbacks.written (std::move (batch));
}

void ShowLogWriter::Worker::notify (const std::string& text)
{
    const std::lock_guard<std::mutex> guard (callbackLock);

    if (! abandoned && callbacks.notice != nullptr)
        callbacks.notice (text);
}

void ShowLogWriter::Worker::run()
{
    for (;;)
    {
        std::vector<Batch> taken;
        auto stop = false;

        {
            std::unique_lock<std::mutex> guard (lock);
            const auto ready = [this] { return stopping || ! waiting.empty(); };

            if (unsynced)
                wake.wait_until (guard, syncDue, ready);
            else
                wake.wait (guard, ready);

            taken.swap (waiting);
            stop = stopping;
        }

        for (auto& batch : taken)
        {
            // Left behind at the end: nothing more is written, and all is the count's.
            {
                const std::lock_guard<std::mutex> guard (callbackLock);

                if (abandoned)
                    return;
            }

            const auto size = batch.size();
            writeBatch (batch);
            hand (std::move (batch));

            const std::lock_guard<std::mutex> guard (lock);
            numWaiting -= size;
        }

        if (unsynced && (stop || Clock::now() >= syncDue))
            syncNow();

        if (stop)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (waiting.empty())
            {
                finished = true;
                finishedChanged.notify_all();
                return;
            }
        }
    }
}

void ShowLogWriter::Worker::writeBatch (const Batch& batch)
{
    if (batch.empty())
        return;

    if (failing && Clock::now() < nextAttempt)
    {
        numUnwritten += batch.size();
        return;
    }

    // Messages either side of midnight go to two files: a run of them for each day.
    // Most batches lie within one day, which their first and last message tell.
    const auto sameDay = ShowLogFolder::getFileName (batch.front().arrival) == ShowLogFolder::getFileName (batch.back().arrival);

    for (std::size_t first = 0; first < batch.size();)
    {
        const auto name = ShowLogFolder::getFileName (batch[first].arrival);
        std::string lines;
        auto end = first;

        for (; end < batch.size() && (sameDay || ShowLogFolder::getFileName (batch[end].arrival) == name); ++end)
            lines += ShowLogCsv::formatLine (batch[end]);

        const auto path = folder.getChildFile (name);
        std::string reason;

        if (! writeDay (path, lines, reason))
        {
            fail (path, reason, batch.size() - first);
            return;
        }

        first = end;
    }

    if (failing)
    {
        failing = false;

        notify ("show log " + filePath.getFullPathName().toStdString() + ": writing again; "
                + std::to_string (numUnwritten) + " message(s) in between were not written");

        numUnwritten = 0;
    }
}

bool ShowLogWriter::Worker::writeDay (const juce::File& path, const std::string& lines, std::string& reason)
{
    // A new day, or a file that was removed or renamed: the lines go to the file that
    // the path names now.
    if (file != nullptr && (path != filePath || ! file->isStillAt (path)))
    {
        syncNow();
        file.reset();
    }

    if (file == nullptr)
    {
        // The folder too may have gone since the start.
        if (! AppendFile::makeFolder (folder, reason))
            return false;

        file = AppendFile::open (path, reason);
        filePath = path;

        if (file == nullptr)
            return false;

        // A new file starts with the header; one whose last line was cut off (a crash)
        // gets its line end first, and its open quote closed, so that the cut line reads
        // as one record and the next line is whole. Either goes with the lines, in one
        // append.
        const auto size = file->getSize();
        newFile = newFile || size == 0;
        fileStart = size == 0 ? ShowLogCsv::getHeader()
                            : (file->endsWithLineEnd() ? std::string()
                                                       : std::string (endsInsideQuotes (path) ? "\"\r\n" : "\r\n"));
    }

    if (timing.beforeAppend != nullptr)
        timing.beforeAppend();

    if (! file->append (fileStart.empty() ? lines : fileStart + lines, reason))
    {
        // What was written before this is made durable before the file is let go.
        if (unsynced)
        {
            std::string ignored;
            file->sync (ignored);
            unsynced = false;
        }

        file.reset();
        return false;
    }

    fileStart.clear();

    // A new file is in its folder for good (and its first lines on the disk) before any
    // of them counts as written: a power cut after midnight loses no day.
    if (newFile)
    {
        if (! file->sync (reason) || ! AppendFile::syncFolder (folder, reason))
        {
            file.reset();
            return false;
        }

        newFile = false;
        unsynced = false;
        return true;
    }

    if (! unsynced)
    {
        unsynced = true;
        syncDue = Clock::now() + timing.syncDelay;
    }

    return true;
}

void ShowLogWriter::Worker::syncNow()
{
    if (! unsynced)
        return;

    unsynced = false;
    std::string reason;

    if (file == nullptr)
        return;


    if (! file->sync (reason))
    {
        fail (filePath, reason, 0);
        file.reset();
    }
}

void ShowLogWriter::Worker::fail (const juce::File& path, const std::string& reason, std::size_t numNotWritten)
{
    numUnwritten += numNotWritten;
    nextAttempt = Clock::now() + timing.retryInterval;

    if (failing)
        return;

    failing = true;
    filePath = path;

    notify ("show log " + path.getFullPathName().toStdString() + ": " + reason
            + "; messages are not written until it can be, tried again every "
            + std::to_string ((timing.retryInterval.count() + 999) / 1000) + " s");
}
