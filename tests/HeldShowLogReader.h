#pragma once

#include "ShowLogReader.h"

#include <condition_variable>
#include <mutex>

/** A show log folder that stops answering when told: each call waits, until released or
    until its deadline, as a read from a share that went away does; released, it reads
    the real folder. The first numAnswered calls are answered at once. */
class HeldShowLogReader final : public ShowLogReader
{
public:
    explicit HeldShowLogReader (const juce::File& folderToUse, int numAnswered = 0)
        : ShowLogReader (folderToUse), inner (openWithThreads (folderToUse)), numFree (numAnswered) {}

    std::optional<std::vector<Day>> listDays (bool withSizes, Clock::time_point deadline, std::string& reason) override
    {
        if (! waitUntilAnswered (deadline, reason))
            return std::nullopt;

        return inner->listDays (withSizes, deadline, reason);
    }

    std::optional<Piece> read (const juce::String& fileName, juce::int64 offset, std::size_t maxBytes,
                               bool fromEnd, Clock::time_point deadline, std::string& reason) override
    {
        if (! waitUntilAnswered (deadline, reason))
            return std::nullopt;

        return inner->read (fileName, offset, maxBytes, fromEnd, deadline, reason);
    }

    void stop() override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopped = true;
        }

        changed.notify_all();
        inner->stop();
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            held = false;
        }

        changed.notify_all();
    }

    /** Waits until as many calls have been held, in all. */
    bool waitUntilHeld (int count, std::chrono::milliseconds timeout = std::chrono::seconds (30))
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, timeout, [&] { return numHeld >= count; });
    }

private:
    bool waitUntilAnswered (Clock::time_point deadline, std::string& reason)
    {
        std::unique_lock<std::mutex> guard (lock);

        if (numFree > 0)
        {
            --numFree;
            return true;
        }

        if (held)
        {
            ++numHeld;
            changed.notify_all();
        }

        changed.wait_until (guard, deadline, [this] { return ! held || stopped; });

        if (held || stopped)
        {
            reason = "the show log's folder is not answering";
            return false;
        }

        return true;
    }

    const std::shared_ptr<ShowLogReader> inner;
    std::mutex lock;
    std::condition_variable changed;
    int numFree = 0, numHeld = 0;
    bool held = true, stopped = false;
};
