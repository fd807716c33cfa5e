/*
 * Joins long tails of a day's file from pieces no larger than one read may return, and supplies
 * the reader that does its folder operations on threads. ShowLogFolder::readNewest drives the
 * search for messages, but reaches the folder through this reader's listDays and read, so one
 * deadline covers the whole search. In the threaded reader, a caller and its thread share a result
 * under one lock; a thread whose caller gave up counts as left behind until its operation ends.
 */
#include "ShowLogReader.h"

#include <condition_variable>
#include <mutex>
#include <thread>

std::optional<std::vector<ShownMessage>> ShowLogReader::readNewest (std::size_t maxCount, Clock::time_point deadline, std::string& reason)
{
    const auto readEnd = [this, deadline, &reason] (const juce::String& fileName, std::size_t tailSize) -> std::optional<Piece>
    {
        auto end = read (fileName, 0, std::min (tailSize, maxPieceBytes), true, deadline, reason);

        if (! end.has_value() || ! end->found || end->offset == 0 || tailSize <= maxPieceBytes)
            return end;

        // A longer tail in pieces, up to where the last one starts: what is added to the
        // file meanwhile comes after, and is not read.
        const auto start = std::max<juce::int64> (0, end->offset - (juce::int64) (tailSize - end->bytes.size()));
        // For a file of 10 MiB and a tail of 4 MiB, the last piece starts at 9 MiB and holds 1
        // MiB, so start is 6 MiB and the loop reads from 6, 7 and 8 MiB.
        std::string before;

        for (auto at = start; at < end->offset;)
        {
            const auto piece = read (fileName, at, (std::size_t) std::min<juce::int64> ((juce::int64) maxPieceBytes, end->offset - at),
                                     false, deadline, reason);

            if (! piece.has_value())
                return std::nullopt;

            // The file went away or shrank between reads. A piece that was not found makes the
            // search go on to the next day, where nullopt would end it.
            if (! piece->found || piece->bytes.empty())
                return Piece {};

            before += piece->bytes;
            // Moves on by what came, not by what was asked for, so a short read leaves no gap.
            at += (juce::int64) piece->bytes.size();
        }

        // The search drops a tail whose offset and length do not add up to fileSize, so this must
        // be the end of the joined bytes: 9 + 1 = 10 MiB in the example.
        end->fileSize = end->offset + (juce::int64) end->bytes.size();
        end->offset = start;
        end->bytes = before + end->bytes;
        return end;
    };

    return ShowLogFolder::readNewest ({ [this, deadline, &reason] { return listDays (false, deadline, reason); }, readEnd },
                                      maxCount);
}

namespace
{
    constexpr auto notAnswering = "the show log's folder is not answering";

    /** Each read on a thread of its own, waited for until the deadline and then left
        to end by itself: for systems without helper processes. */
    class ThreadReader final : public ShowLogReader
    {
    public:
        explicit ThreadReader (juce::File folderToUse)
            : ShowLogReader (std::move (folderToUse)), sync (std::make_shared<Sync>()) {}

        ~ThreadReader() override    { stop(); }

        std::optional<std::vector<Day>> listDays (bool withSizes, Clock::time_point deadline, std::string& reason) override
        {
            // Copies the folder into the operation rather than capturing this, as the thread may
            // still run when the reader is gone.
            return run<std::vector<Day>> ([folder = folder, withSizes] { return ShowLogFolder::listDays (folder, withSizes); },
                                          deadline, reason);
        }

        std::optional<Piece> read (const juce::String& fileName, juce::int64 offset, std::size_t maxBytes,
                                   bool fromEnd, Clock::time_point deadline, std::string& reason) override
        {
            return run<Piece> ([file = folder.getChildFile (fileName), offset, maxBytes = std::min (maxBytes, maxPieceBytes), fromEnd]
                               {
                                   return ShowLogFolder::readPiece (file, offset, maxBytes, fromEnd);
                               },
                               deadline, reason);
        }

        void stop() override
        {
            {
                const std::lock_guard<std::mutex> guard (sync->lock);
                // Set under the lock, so that a caller about to wait cannot miss the notification.
                sync->stopped = true;
            }

            sync->changed.notify_all();
        }

    private:
        // Shared with the threads, which may outlive the reader.
        struct Sync
        {
            std::mutex lock;
            std::condition_variable changed;
            bool stopped = false;
            // Threads given up on whose operation has not ended; guarded by lock, like stopped.
            int numLeftBehind = 0;
        };

        template <typename Result, typename Operation>
        std::optional<Result> run (Operation operation, Clock::time_point deadline, std::string& reason)
        {
            struct Call
            {
                std::optional<Result> result;
                bool abandoned = false;
            };

            auto call = std::make_shared<Call>();

            {
                const std::lock_guard<std::mutex> guard (sync->lock);

                if (sync->stopped || sync->numLeftBehind >= maxLeftBehind || Clock::now() >= deadline)
                {
                    reason = notAnswering;
                    return std::nullopt;
                }
            }

            std::thread ([sync = sync, call, operation = std::move (operation)]
            {
                // Done without the lock, so a folder that hangs holds up neither other calls nor
                // stop.
                auto result = operation();
                const std::lock_guard<std::mutex> guard (sync->lock);
                call->result = std::move (result);

                if (call->abandoned)
                    --sync->numLeftBehind;

                sync->changed.notify_all();
            }).detach();

            std::unique_lock<std::mutex> guard (sync->lock);
            // All calls share this condition variable, so a wake-up may be for another call; each
            // checks its own result.
            sync->changed.wait_until (guard, deadline, [&] { return call->result.has_value() || sync->stopped; });

            if (call->result.has_value())
                return std::move (call->result);

            // The lock is held since the result was checked, so the thread is sure to see this
            // flag and take itself off the count.
            call->abandoned = true;
            ++sync->numLeftBehind;
            reason = notAnswering;
            return std::nullopt;
        }

        std::shared_ptr<Sync> sync;
    };
}

std::shared_ptr<ShowLogReader> ShowLogReader::openWithThreads (const juce::File& folder)
{
    return std::make_shared<ThreadReader> (folder);
}
