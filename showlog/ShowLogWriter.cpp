#include "ShowLogWriter.h"
#include "OwnProcess.h"
#include "LogFileProcess.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"
#include "ShowLogReplay.h"

#include <algorithm>
#include <utility>

namespace
{
    using Clock = std::chrono::steady_clock;

    // How often an idle writer looks whether its process still runs, so that one that
    // died is replaced before the next message needs it.
    constexpr auto processCheckInterval = std::chrono::milliseconds (250);

    // Writer processes that die one after the other in one append, and the writer's
    // thread writes the files itself.
    constexpr int maxDeathsInOneAppend = 3;

    // What is read past a file's known end, beyond the append itself, to find what a
    // writer that died had written of it: room for other programs' lines in between.
    constexpr std::size_t replayMargin = 1024 * 1024;

    // Notices said before the writer was started, kept until it is.
    constexpr std::size_t maxEarlyNotices = 16;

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
        : folder (folderToUse), timing (std::move (timingToUse)),
          process (std::make_unique<LogFileProcess> (timing.startProcess))
    {
    }

    void run();
    void openAtStart();
    void writeBatch (const Batch& batch);
    void writeAlerts (const std::vector<ShowLogAlerts::Entry>& alerts, std::size_t numDropped);
    bool appendAlerts (const juce::File& path, const std::string& lines, std::string& reason);
    bool appendAlertsOnce (const juce::File& path, const std::string& lines, std::string& reason);
    bool writeDay (const juce::File& file, const std::string& lines, const std::vector<std::size_t>& lineEnds, std::string& reason);
    bool writeDayOnce (const juce::File& file, const std::string& lines, const std::vector<std::size_t>& lineEnds, std::string& reason);
    bool openFile (const juce::File& path, std::string& reason);
    bool tellLoss();
    void syncNow();
    void fail (const juce::File& file, const std::string& reason, std::size_t numUnwritten);
    void hand (Batch batch);
    void notify (const std::string& text);
    std::string describeFolder() const;

    const juce::File folder;
    const Timing timing;
    Callbacks callbacks;            // guarded by callbackLock

    std::mutex lock;
    std::condition_variable wake, finishedChanged, openChanged;
    std::vector<Batch> waiting;     // guarded by lock
    std::size_t numWaiting = 0;     // guarded by lock: waiting, and the batch being written
    std::size_t numDropped = 0;     // guarded by lock
    std::vector<ShowLogAlerts::Entry> waitingAlerts;   // guarded by lock
    std::size_t waitingAlertBytes = 0;                  // guarded by lock
    std::size_t numAlertsDropped = 0;                   // guarded by lock
    bool stopping = false;          // guarded by lock
    bool finished = false;          // guarded by lock
    bool started = false;           // guarded by lock: batches are written from then on

    // The opening, guarded by lock: whether it has answered, how, and whether open() gave
    // up waiting for it.
    bool openAnswered = false;
    bool openGaveUp = false;
    std::string openProblem;
    std::optional<std::uint64_t> newestKeptId;

    // Held while a callback runs; once abandoned, none runs again.
    std::mutex callbackLock;
    bool abandoned = false;
    std::vector<std::string> earlyNotices;      // guarded by callbackLock: said before start

    // The writer's thread's own.
    std::unique_ptr<LogFileProcess> process;
    std::unique_ptr<AppendFile> file;
    juce::File filePath;
    std::string fileStart;  // what goes before the next lines of the open file
    bool newFile = false;   // made by this writer, and not yet durable in its folder
    bool withTimecode = true;   // whether the open file was begun with the timecode columns
    bool unsynced = false;
    Clock::time_point syncDue;
    bool failing = false;
    Clock::time_point nextAttempt;
    std::size_t numUnwritten = 0;

    // The alerts file, the writer's thread's own: opened beside the day's, written and
    // made durable with each hand-over, since alerts are few.
    std::unique_ptr<AppendFile> alertsFile;
    juce::File alertsPath;
    bool alertsFailing = false;
    std::size_t numAlertsUnwritten = 0;

    // The append that a writer process may have been doing when it died: its bytes, where
    // its pieces end, and the file's known end before it.
    struct Replay
    {
        bool pending = false;
        juce::File path;
        juce::int64 knownEnd = 0;
        std::string blob;
        std::vector<std::size_t> pieceEnds;
    };

    Replay replay;
};

std::unique_ptr<ShowLogWriter> ShowLogWriter::open (const juce::File& folder, std::string& reason, Timing timing)
{
    std::unique_ptr<ShowLogWriter> writer (new ShowLogWriter (folder, std::move (timing)));
    auto& worker = *writer->worker;
    writer->thread = std::thread ([w = writer->worker] { w->run(); });

    std::unique_lock<std::mutex> guard (worker.lock);

    if (! worker.openChanged.wait_for (guard, writer->timing.openWait, [&] { return worker.openAnswered; }))
    {
        // Said while the writer's thread waits for the lock, so before what it says once
        // the disk answers.
        worker.openGaveUp = true;
        worker.notify (worker.describeFolder() + ": the disk has not answered in "
                       + juce::String ((double) writer->timing.openWait.count() / 1000.0).toStdString()
                       + " s at the start; messages are kept in memory and written when it does");
        return writer;
    }

    if (! worker.openProblem.empty())
    {
        reason = worker.openProblem;
        guard.unlock();
        return nullptr;
    }

    writer->newestKeptId = worker.newestKeptId;
    return writer;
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
    {
        const std::lock_guard<std::mutex> guard (worker->callbackLock);
        worker->callbacks = std::move (callbacksToUse);

        if (worker->callbacks.notice != nullptr)
            for (const auto& notice : worker->earlyNotices)
                worker->callbacks.notice (notice);

        worker->earlyNotices.clear();
    }

    {
        const std::lock_guard<std::mutex> guard (worker->lock);
        worker->started = true;
    }

    worker->wake.notify_one();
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

void ShowLogWriter::writeAlert (ShowLogAlerts::Entry alert)
{
    {
        const std::lock_guard<std::mutex> guard (worker->lock);
        const auto size = alert.getNumBytes();

        if (worker->waitingAlertBytes + size > maxWaitingAlertBytes)
        {
            ++worker->numAlertsDropped;
            return;
        }

        worker->waitingAlertBytes += size;
        worker->waitingAlerts.push_back (std::move (alert));
    }

    worker->wake.notify_one();
}

std::size_t ShowLogWriter::takeNumDropped()
{
    const std::lock_guard<std::mutex> guard (worker->lock);
    return std::exchange (worker->numDropped, 0);
}

std::string ShowLogWriter::Worker::describeFolder() const
{
    return "show log " + folder.getFullPathName().toStdString();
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

    if (abandoned)
        return;

    if (callbacks.notice != nullptr)
        callbacks.notice (text);
    else if (earlyNotices.size() < maxEarlyNotices)
        earlyNotices.push_back (text);
}

void ShowLogWriter::Worker::openAtStart()
{
    std::string reason;

   #if JUCE_WINDOWS
    // The program writes its files itself here, as it always has.
    process->start (reason);
   #else
    // Where the system gives the program no helpers at all (as Windows does not), it
    // writes its files itself as there, with nothing to say of it.
    if (! process->start (reason) && OwnProcess::canStartHelpers())
        notify ("show log writer could not be started (" + reason + "); the program writes the log itself");
   #endif

    // The folder is made, and its newest message read, by the process: a disk that hangs
    // at the start holds it, and this thread, but not the start.
    auto made = false;
    std::optional<std::uint64_t> newest;

    for (int attempt = 0; attempt <= maxDeathsInOneAppend; ++attempt)
    {
        reason.clear();
        made = AppendFile::makeFolder (process.get(), folder, reason);

        if (made && process->isRunning())
        {
            const auto path = folder.getFullPathName();
            const auto reply = process->call (LogFileProcess::Op::newestId, process->getGeneration(), -1,
                                              path.toRawUTF8(), (std::size_t) path.getNumBytesAsUTF8());

            if (reply.error == 0)
                newest = (std::uint64_t) reply.value;
        }
        else if (made)
        {
            if (const auto kept = ShowLogFolder::readNewest (folder, 1); ! kept.empty())
                newest = kept.back().id;
        }

        if (! tellLoss())
            break;

        if (attempt + 1 == maxDeathsInOneAppend)
            process->fallBack();
    }

    bool late;

    {
        const std::lock_guard<std::mutex> guard (lock);
        openAnswered = true;
        openProblem = made ? std::string() : (reason.empty() ? std::string ("it cannot be made") : reason);
        newestKeptId = newest;
        late = openGaveUp;
    }

    openChanged.notify_all();

    if (! late)
        return;

    if (made)
        notify (describeFolder() + ": the disk answered; the log is open");
    else
        fail (folder, openProblem, 0);
}

bool ShowLogWriter::Worker::tellLoss()
{
    LogFileProcess::Loss loss;

    if (! process->takeLoss (loss))
        return false;

    // Its files went with it.
    file.reset();
    alertsFile.reset();

    notify (loss.restarted ? std::string ("show log writer died; started a new one")
                           : "show log writer died and no new one could be started (" + loss.reason + "); the program writes the log itself");
    return true;
}

void ShowLogWriter::Worker::run()
{
    openAtStart();

    for (;;)
    {
        std::vector<Batch> taken;
        std::vector<ShowLogAlerts::Entry> alerts;
        std::size_t alertsDropped = 0;
        auto stop = false;

        {
            std::unique_lock<std::mutex> guard (lock);
            const auto ready = [this] { return stopping || (started && (! waiting.empty() || ! waitingAlerts.empty())); };
            const auto checkDue = Clock::now() + processCheckInterval;

            wake.wait_until (guard, unsynced ? std::min (syncDue, checkDue) : checkDue, ready);

            if (started)
            {
                taken.swap (waiting);
                alerts.swap (waitingAlerts);
                waitingAlertBytes = 0;
                alertsDropped = std::exchange (numAlertsDropped, 0);
            }

            stop = stopping;
        }

        // A process that died while there was nothing to write is replaced now.
        process->check();
        tellLoss();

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

        if (! alerts.empty() || alertsDropped > 0)
        {
            const std::lock_guard<std::mutex> guard (callbackLock);

            if (abandoned)
                return;
        }

        writeAlerts (alerts, alertsDropped);

        if (unsynced && (stop || Clock::now() >= syncDue))
            syncNow();

        if (stop)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if ((waiting.empty() && waitingAlerts.empty()) || ! started)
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
        std::vector<std::size_t> lineEnds;
        auto end = first;

        for (; end < batch.size() && (sameDay || ShowLogFolder::getFileName (batch[end].arrival) == name); ++end)
        {
            lines += ShowLogCsv::formatLine (batch[end]);
            lineEnds.push_back (lines.size());
        }

        const auto path = folder.getChildFile (name);
        std::string reason;

        if (! writeDay (path, lines, lineEnds, reason))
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

bool ShowLogWriter::Worker::writeDay (const juce::File& path, const std::string& lines, const std::vector<std::size_t>& lineEnds, std::string& reason)
{
    for (int numDeaths = 0; ; )
    {
        reason.clear();
        const auto written = writeDayOnce (path, lines, lineEnds, reason);

        // A process that died is replaced, and the append done again from where it was
        // cut; one that dies each time leaves the writing to this thread.
        if (! tellLoss())
        {
            if (! written)
                replay = {};

            return written;
        }

        if (written)
            return true;

        if (++numDeaths == maxDeathsInOneAppend)
        {
            process->fallBack();
            notify ("show log writer died " + std::to_string (numDeaths) + " times in one write; the program writes the log itself");
        }
    }
}

bool ShowLogWriter::Worker::openFile (const juce::File& path, std::string& reason)
{
    // The folder too may have gone since the start.
    if (! AppendFile::makeFolder (process.get(), folder, reason))
        return false;

    file = AppendFile::open (process.get(), path, reason);
    filePath = path;

    if (file == nullptr)
        return false;

    // A new file starts with the header; one whose last line was cut off (a crash) gets
    // its line end first, and its open quote closed, so that the cut line reads as one
    // record and the next line is whole. Either goes with the lines, in one append.
    const auto size = file->getSize();
    newFile = newFile || size == 0;

    // A day's file keeps the columns it was begun with; one whose header cannot be read
    // is taken as one of before.
    std::string header;
    withTimecode = size == 0 || (file->readFrom (0, ShowLogCsv::getHeader().size(), header) && header == ShowLogCsv::getHeader());

    fileStart = size == 0 ? ShowLogCsv::getHeader()
                        : (file->endsWithLineEnd() ? std::string()
                                                   : std::string (endsInsideQuotes (path) ? "\"\r\n" : "\r\n"));
    return true;
}

bool ShowLogWriter::Worker::writeDayOnce (const juce::File& path, const std::string& lines, const std::vector<std::size_t>& lineEnds, std::string& reason)
{
    // A new day, or a file that was removed or renamed: the lines go to the file that
    // the path names now.
    if (file != nullptr && (path != filePath || ! file->isStillAt (path)))
    {
        syncNow();
        file.reset();
    }

    if (file == nullptr && ! openFile (path, reason))
        return false;

    // Where a writer process died in the middle of this append, what it had written of
    // it is in the file: the rest follows.
    std::size_t from = 0;

    if (replay.pending && replay.path == path)
    {
        std::string tail;

        if (! file->readFrom (replay.knownEnd, replay.blob.size() + replayMargin, tail))
        {
            reason = "what the writer that died had written cannot be read";
            file.reset();
            return false;
        }

        from = ShowLogReplay::findResumePoint (tail, replay.blob, replay.pieceEnds);
    }

    if (from == 0)
    {
        replay.pending = true;
        replay.path = path;
        replay.knownEnd = file->getKnownEnd();
        std::vector<std::size_t> shorterEnds;
        const auto shorter = withTimecode ? std::string() : ShowLogCsv::withoutTimecode (lines, shorterEnds);

        replay.blob = fileStart + (withTimecode ? lines : shorter);
        replay.pieceEnds.clear();

        if (! fileStart.empty())
            replay.pieceEnds.push_back (fileStart.size());

        for (auto end : withTimecode ? lineEnds : shorterEnds)
            replay.pieceEnds.push_back (fileStart.size() + end);
    }

    if (timing.beforeAppend != nullptr)
        timing.beforeAppend();

    if (from < replay.blob.size() && ! file->append (from == 0 ? replay.blob : replay.blob.substr (from), reason))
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
        if (! file->sync (reason) || ! AppendFile::syncFolder (process.get(), folder, reason))
        {
            file.reset();
            return false;
        }

        newFile = false;
        unsynced = false;
    }
    else if (! unsynced)
    {
        unsynced = true;
        syncDue = Clock::now() + timing.syncDelay;
    }

    replay = {};
    return true;
}

void ShowLogWriter::Worker::syncNow()
{
    if (! unsynced)
        return;

    std::string reason;

    // A file whose process died is opened anew in the next: its lines are in the
    // system's hands all the same, and are made durable there.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (file == nullptr && (filePath == juce::File() || ! openFile (filePath, reason)))
        {
            if (tellLoss())
                continue;

            break;
        }

        if (file->sync (reason))
        {
            unsynced = false;
            return;
        }

        if (! tellLoss())
            break;
    }

    unsynced = false;

    if (file != nullptr || filePath != juce::File())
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

void ShowLogWriter::Worker::writeAlerts (const std::vector<ShowLogAlerts::Entry>& alerts, std::size_t numDroppedBefore)
{
    if (numDroppedBefore > 0)
        notify ("show log: " + std::to_string (numDroppedBefore) + " alert(s) not written: too many were waiting for the disk");

    // Alerts either side of midnight go to two files, as messages do.
    for (std::size_t first = 0; first < alerts.size();)
    {
        const auto name = ShowLogAlerts::getFileName (alerts[first].time);
        std::string lines;
        auto end = first;

        for (; end < alerts.size() && ShowLogAlerts::getFileName (alerts[end].time) == name; ++end)
            lines += ShowLogAlerts::formatLine (alerts[end]);

        const auto path = folder.getChildFile (name);
        std::string reason;

        if (! appendAlerts (path, lines, reason))
        {
            numAlertsUnwritten += alerts.size() - first;

            if (! alertsFailing)
                notify ("show log " + path.getFullPathName().toStdString() + ": " + reason
                        + "; alerts are not written until it can be, tried again with the next");

            alertsFailing = true;
            return;
        }

        first = end;
    }

    if (alertsFailing && ! alerts.empty())
    {
        notify ("show log " + alertsPath.getFullPathName().toStdString() + ": writing alerts again; "
                + std::to_string (numAlertsUnwritten) + " alert(s) in between were not written");
        alertsFailing = false;
        numAlertsUnwritten = 0;
    }
}

bool ShowLogWriter::Worker::appendAlerts (const juce::File& path, const std::string& lines, std::string& reason)
{
    // A process that died is replaced and the lines written again; one that dies each
    // time leaves the writing to this thread, as for the day's file.
    for (int numDeaths = 0; ; )
    {
        reason.clear();
        const auto written = appendAlertsOnce (path, lines, reason);

        if (! tellLoss())
            return written;

        if (written)
            return true;

        if (++numDeaths == maxDeathsInOneAppend)
            process->fallBack();
    }
}

bool ShowLogWriter::Worker::appendAlertsOnce (const juce::File& path, const std::string& lines, std::string& reason)
{
    if (alertsFile != nullptr && (path != alertsPath || ! alertsFile->isStillAt (path)))
        alertsFile.reset();

    auto isNew = false;
    std::string start;

    if (alertsFile == nullptr)
    {
        if (! AppendFile::makeFolder (process.get(), folder, reason))
            return false;

        alertsFile = AppendFile::open (process.get(), path, reason);
        alertsPath = path;

        if (alertsFile == nullptr)
            return false;

        // A new file starts with its header; one cut off in a line is ended first, so
        // that the next alert is a line of its own.
        const auto size = alertsFile->getSize();
        isNew = size == 0;
        start = isNew ? ShowLogAlerts::getHeader()
                      : (alertsFile->endsWithLineEnd() ? std::string()
                                                       : std::string (endsInsideQuotes (path) ? "\"\r\n" : "\r\n"));
    }

    if (! alertsFile->append (start + lines, reason) || ! alertsFile->sync (reason)
         || (isNew && ! AppendFile::syncFolder (process.get(), folder, reason)))
    {
        alertsFile.reset();
        return false;
    }

    return true;
}
