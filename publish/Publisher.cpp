/*
 * Numbers messages, applies them to the show's state and holds them back from the crew view until
 * the log has them or the patience runs out. publish() queues a batch in pending and then hands it
 * to the log; markWritten() reports progress from the log, and release(), on a thread of its own,
 * passes batches on in order. lock guards what these share, and changed wakes the releaser.
 * Without a log there is no releaser, and publish() serves the view directly.
 */
#include "Publisher.h"

Publisher::Publisher (std::unique_ptr<CrewView> crewViewToUse, std::unique_ptr<ShowLogWriter> logToUse,
                      EventHistory::Id firstId, Say sayToUse, std::chrono::milliseconds diskPatience,
                      std::shared_ptr<ShowState> showToUse)
    : crewView (std::move (crewViewToUse)), log (std::move (logToUse)),
      show (showToUse != nullptr ? std::move (showToUse)
                                 : crewView != nullptr ? crewView->getShow() : std::make_shared<ShowState>()),
      nextId (firstId),
      say (std::move (sayToUse)), patience (diskPatience)
{
    if (log == nullptr)
        return;

    releaser = std::thread ([this] { release(); });
    log->start ({ [this] (ShowLogWriter::Batch batch)
                  {
                      if (! batch.empty())
                          markWritten (batch.back().id);
                  },
                  [this] (const std::string& notice) { tell (notice); } });
}

Publisher::~Publisher()
{
    // The viewers get what waits at once; then the log writes what it can.
    if (releaser.joinable())
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            // From now on release() holds no batch back, and it returns once pending is empty.
            stopping = true;
        }

        changed.notify_one();
        releaser.join();
    }

    // The releaser is joined before this because it uses the log. The view goes last, since the
    // log's notices reach it through tell().
    log.reset();
    crewView.reset();
}

void Publisher::publish (std::vector<ShownMessage> messages)
{
    if (messages.empty())
        return;

    const auto firstId = nextId;

    // Ids are given outside the lock, so calls must not overlap, or batches could enter pending
    // out of order. Three messages from nextId 40 get 40 to 42 and leave 43, hence nextId - 1 as
    // the batch's last Id.
    for (auto& message : messages)
        message.id = nextId++;

    // The show's state and its outputs wait for neither the disk nor the viewers.
    auto changes = show->apply (messages);

    if (log == nullptr)
    {
        if (crewView != nullptr)
            crewView->publish (std::move (messages), std::move (changes));

        return;
    }

    {
        const std::lock_guard<std::mutex> guard (lock);

        // The view's batch is a copy, as the log takes the messages themselves. Without a view an
        // empty batch is queued all the same: its due time is what shows that the disk is slow.
        if (crewView != nullptr)
            pending.push_back ({ messages, std::move (changes), firstId, nextId - 1, Clock::now() + patience, false });
        else
            pending.push_back ({ {}, {}, firstId, nextId - 1, Clock::now() + patience, false });
    }

    changed.notify_one();
    // Written after the batch is queued, so that markWritten() cannot come before there is a batch
    // to mark.
    log->write (std::move (messages));
}

void Publisher::markWritten (EventHistory::Id lastId)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        lastWritten = std::max (lastWritten, lastId);

        for (auto& batch : pending)
        {
            if (batch.firstId > lastId)
                break;

            batch.written = true;
        }
    }

    changed.notify_one();
}

void Publisher::release()
{
    const auto folder = "show log " + log->getFolder().getFullPathName().toStdString() + ": ";
    std::unique_lock<std::mutex> guard (lock);

    // The callbacks run without the lock, so that they hold up neither publish() nor
    // markWritten(). What lock guards may have changed afterwards, so the loop tests everything
    // afresh.
    const auto tellUnlocked = [&] (const std::string& notice)
    {
        guard.unlock();
        tell (notice);
        guard.lock();
    };

    for (;;)
    {
        // Caught up with what the viewers were shown early: the disk answers again.
        if (behind && lastWritten >= lastServedEarly && ! stopping)
        {
            // With messages up to Id 20 served early, a lastWritten of 18 leaves the log behind,
            // and 20 ends it.
            behind = false;
            const auto numDropped = log->takeNumDropped();
            tellUnlocked (folder + "the disk answers again; the messages kept in memory are written"
                          + (numDropped == 0 ? std::string()
                                             : ", but for " + std::to_string (numDropped) + " message(s) beyond the "
                                               + std::to_string (ShowLogWriter::maxWaiting) + " it keeps"));
            continue;
        }

        if (pending.empty())
        {
            if (stopping)
                return;

            // No condition is given to the wait, because the loop tests all of them again after
            // any wake-up, a spurious one included.
            changed.wait (guard);
            continue;
        }

        auto& head = pending.front();

        // Once the log is behind, it writes nothing newer before what it already kept
        // waiting: holding the next GO for it would only make the crew see it late.
        if (! head.written && ! stopping && ! behind && Clock::now() < head.due)
        {
            changed.wait_until (guard, head.due);
            continue;
        }

        // Taken out before pop_front() destroys head, so that the view can be served without the
        // lock.
        auto messages = std::move (head.messages);
        auto changes = std::move (head.changes);
        const auto early = ! head.written && ! stopping;

        if (early)
            lastServedEarly = head.lastId;

        pending.pop_front();
        guard.unlock();

        if (crewView != nullptr && ! messages.empty())
            crewView->publish (std::move (messages), std::move (changes));

        guard.lock();

        if (early && ! behind)
        {
            // Set after the batch has gone out, so the crew gets its messages before the notice.
            // The flag keeps the notice to one for each spell; a patience of 1500 ms reads as 1.5
            // s.
            behind = true;
            tellUnlocked (folder + "the disk has not answered for " + juce::String ((double) patience.count() / 1000.0).toStdString()
                          + " s; messages are kept in memory and written when it does");
        }
    }
}

void Publisher::tell (const std::string& notice)
{
    if (say != nullptr)
        say (notice);

    if (crewView != nullptr)
        crewView->notify (notice);
}

PublisherStart PublisherStart::read (const ShowLogWriter* log, std::chrono::milliseconds patience)
{
    // The log's opening found the newest Id kept already, in its writer process, where
    // the disk answered in time.
    if (log != nullptr)
        if (const auto newest = log->getNewestKeptId())
            return { EventHistory::chooseFirstId (*newest), ShowLogReader::open (log->getFolder()), {} };

    // Without a log the reader is null, and the other read() returns with a first Id chosen from
    // no earlier one.
    return read (log != nullptr ? ShowLogReader::open (log->getFolder()) : nullptr, patience);
}

PublisherStart PublisherStart::read (std::shared_ptr<ShowLogReader> reader, std::chrono::milliseconds patience)
{
    PublisherStart start { EventHistory::chooseFirstId (std::nullopt), std::move (reader), {} };

    if (start.reader == nullptr)
        return start;

    std::string reason;
    const auto newest = start.reader->readNewest (1, ShowLogReader::Clock::now() + patience, reason);

    // No result means that the read failed, and the reader is kept for later use; an empty result
    // means that there is no message yet, and firstId stays as first chosen.
    if (! newest.has_value())
        start.note = "show log " + start.reader->getFolder().getFullPathName().toStdString() + ": " + reason
                   + " at the start; the crew view's history is filled in when it does";
    else if (! newest->empty())
        start.firstId = EventHistory::chooseFirstId (newest->back().id);

    return start;
}
