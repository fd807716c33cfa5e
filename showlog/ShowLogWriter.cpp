#include "ShowLogWriter.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"

#include <algorithm>

namespace
{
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

std::unique_ptr<ShowLogWriter> ShowLogWriter::open (const juce::File& folder, std::string& reason, Timing timing)
{
    if (const auto result = folder.createDirectory(); result.failed())
    {
        reason = result.getErrorMessage().toStdString();
        return nullptr;
    }

    return std::unique_ptr<ShowLogWriter> (new ShowLogWriter (folder, timing));
}

ShowLogWriter::ShowLogWriter (const juce::File& folderToUse, Timing timingToUse)
    : folder (folderToUse), timing (timingToUse)
{
}

ShowLogWriter::~ShowLogWriter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    wake.notify_one();

    if (thread.joinable())
        thread.join();
}

void ShowLogWriter::start (Callbacks callbacksToUse)
{
    callbacks = std::move (callbacksToUse);
    thread = std::thread ([this] { run(); });
}

void ShowLogWriter::write (Batch batch)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        waiting.push_back (std::move (batch));
    }

    wake.notify_one();
}

void ShowLogWriter::run()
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
            writeBatch (batch);

            if (callbacks.written != nullptr)
                callbacks.written (std::move (batch));
        }

        if (unsynced && (stop || Clock::now() >= syncDue))
            syncNow();

        if (stop)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (waiting.empty())
                return;
        }
    }
}

void ShowLogWriter::writeBatch (const Batch& batch)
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

        if (callbacks.notice != nullptr)
            callbacks.notice ("show log " + filePath.getFullPathName().toStdString() + ": writing again; "
                              + std::to_string (numUnwritten) + " message(s) in between were not written");

        numUnwritten = 0;
    }
}

bool ShowLogWriter::writeDay (const juce::File& path, const std::string& lines, std::string& reason)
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
        if (const auto result = folder.createDirectory(); result.failed())
        {
            reason = result.getErrorMessage().toStdString();
            return false;
        }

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

void ShowLogWriter::syncNow()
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

void ShowLogWriter::fail (const juce::File& path, const std::string& reason, std::size_t numNotWritten)
{
    numUnwritten += numNotWritten;
    nextAttempt = Clock::now() + timing.retryInterval;

    if (failing)
        return;

    failing = true;
    filePath = path;

    if (callbacks.notice != nullptr)
        callbacks.notice ("show log " + path.getFullPathName().toStdString() + ": " + reason
                          + "; messages are not written until it can be, tried again every "
                          + std::to_string ((timing.retryInterval.count() + 999) / 1000) + " s");
}
