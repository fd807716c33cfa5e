#pragma once

#include "ShowLogReader.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

/** A few threads that do what is asked of the show log's folder, so that the threads
    that must never wait (the crew view's, the message thread) only hand work over and
    are told the outcome.

    Each job is given the reader; its every call has a deadline, so a folder that does
    not answer holds a worker no longer than that. At most maxWaiting jobs wait; beyond,
    post() refuses at once, and the asker answers that the folder is busy.
*/
class ShowLogWorkers
{
public:
    static constexpr std::size_t numThreads = 3;
    static constexpr std::size_t maxWaiting = 64;

    using Job = std::function<void (ShowLogReader&)>;

    explicit ShowLogWorkers (std::shared_ptr<ShowLogReader> reader);

    /** Stops the reader, so that every wait ends at once, and then the threads; jobs that
        were still waiting are dropped without being run. */
    ~ShowLogWorkers();

    /** Hands a job to the next free worker; false where too many wait. Any thread. */
    bool post (Job job);

    /** Stops as the destructor does, for an owner that must be sure no job runs after. */
    void stop();

    ShowLogReader& getReader() const noexcept      { return *reader; }

private:
    void work();

    const std::shared_ptr<ShowLogReader> reader;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> waiting;        // guarded by lock
    bool stopping = false;          // guarded by lock
    std::vector<std::thread> threads;
};
