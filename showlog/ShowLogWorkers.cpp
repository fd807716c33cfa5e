/*
 * Threads take jobs in posting order from one queue, run them with the lock released so that
 * posting goes on meanwhile, and end once the stopping flag is set.
 */
#include "ShowLogWorkers.h"

ShowLogWorkers::ShowLogWorkers (std::shared_ptr<ShowLogReader> readerToUse) : reader (std::move (readerToUse))
{
    for (std::size_t i = 0; i < numThreads; ++i)
        threads.emplace_back ([this] { work(); });
}

ShowLogWorkers::~ShowLogWorkers()
{
    stop();
}

bool ShowLogWorkers::post (Job job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopping || waiting.size() >= maxWaiting)
            return false;

        waiting.push_back (std::move (job));
    }

    changed.notify_one();
    return true;
}

void ShowLogWorkers::stop()
{
    std::deque<Job> dropped;

    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        dropped.swap (waiting);
    }

    // Comes before the joins, since a thread inside a job can be joined only once that job
    // returns.
    reader->stop();
    changed.notify_all();

    // A second call, as from the destructor after an owner's own, finds no thread joinable.
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();

    // What the jobs held goes here, outside the lock.
    dropped.clear();
}

void ShowLogWorkers::work()
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        changed.wait (guard, [this] { return stopping || ! waiting.empty(); });

        if (stopping)
            return;

        auto job = std::move (waiting.front());
        waiting.pop_front();
        guard.unlock();
        job (*reader);
        // Frees the job's captures while unlocked, so that a destructor among them can call post()
        // without deadlock.
        job = nullptr;
        guard.lock();
    }
}
