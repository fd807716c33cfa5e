/*
 * Makes show reports one at a time on a worker thread, fed through a queue. A request goes in
 * through make, run takes it out and builds the body with makeNow, and the job's callback receives
 * it on the worker. The queue and its flags live in Shared, which the worker co-owns.
 */
#include "ReportPages.h"
#include "ReportFormats.h"
#include "ReportReader.h"

ReportPages::ReportPages (juce::File logFolder, ReportSettings settings)
    : shared (std::make_shared<Shared> (std::move (logFolder), settings)),
      thread ([state = shared] { run (state); })
{
}

ReportPages::~ReportPages()
{
    stop();
}

void ReportPages::stop()
{
    bool ended;

    {
        // The wait below releases this lock, letting the worker take it again to clear busy.
        std::unique_lock<std::mutex> guard (shared->lock);
        shared->stopping = true;
        shared->jobs.clear();
        shared->wake.notify_all();

        // Once stopping is set under the lock, no answer is handed on any more.
        ended = shared->idle.wait_for (guard, stopWait, [this] { return ! shared->busy; });
    }

    if (! thread.joinable())
        return;

    // A detached worker still holds its own pointer to Shared, so the lock and folder outlive this
    // object.
    if (ended)
        thread.join();
    else
        thread.detach();
}

bool ReportPages::isReportPath (std::string_view path)
{
    return path == "/report.json" || path == "/report.csv" || path == "/report.txt";
}

bool ReportPages::make (std::string path, std::string query, Done done)
{
    {
        const std::lock_guard<std::mutex> guard (shared->lock);

        // The job being made has already left the queue, so nine can be outstanding: one in work
        // and eight waiting.
        if (shared->stopping || shared->jobs.size() >= maxWaiting)
            return false;

        shared->jobs.push_back ({ std::move (path), std::move (query), std::move (done) });
    }

    shared->wake.notify_one();
    return true;
}

ReportPages::Answer ReportPages::makeNow (const juce::File& logFolder, const ReportSettings& settings,
                                          std::string_view path, std::string_view query)
{
    const auto report = ReportReader::makeReport (logFolder, settings, ReportChoices::parse (query));

    if (path == "/report.csv")
        return { "text/csv; charset=utf-8", ReportFormats::toCsv (report) };

    if (path == "/report.txt")
        return { "text/plain; charset=utf-8", ReportFormats::toText (report) };

    // Any other path ends here as JSON, so callers check isReportPath first.
    return { "application/json", ReportFormats::toJson (report) };
}

void ReportPages::run (std::shared_ptr<Shared> shared)
{
    std::unique_lock<std::mutex> guard (shared->lock);

    for (;;)
    {
        shared->wake.wait (guard, [&] { return shared->stopping || ! shared->jobs.empty(); });

        if (shared->stopping)
            break;

        auto job = std::move (shared->jobs.front());
        shared->jobs.pop_front();
        shared->busy = true;
        // Reading the folder unlocked keeps make() and stop() from waiting on it.
        guard.unlock();

        auto answer = makeNow (shared->folder, shared->settings, job.path, job.query);

        // Handed on under the lock (done only posts it to the crew view's thread), so
        // that stop() knows none is handed on after it.
        guard.lock();
        shared->busy = false;

        // The lock is not recursive: done must not call make() or stop() itself, or it would
        // deadlock.
        if (! shared->stopping)
            job.done (std::move (answer));

        shared->idle.notify_all();
    }

    shared->busy = false;
    shared->idle.notify_all();
}
