#include "ReportPages.h"
#include "ReportFormats.h"
#include "ReportReader.h"

ReportPages::ReportPages (juce::File logFolder, ReportSettings settingsToUse)
    : folder (std::move (logFolder)), settings (settingsToUse), thread ([this] { run(); })
{
}

ReportPages::~ReportPages()
{
    stop();
}

void ReportPages::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        jobs.clear();
    }

    wake.notify_all();

    if (thread.joinable())
        thread.join();
}

bool ReportPages::isReportPath (std::string_view path)
{
    return path == "/report.json" || path == "/report.csv" || path == "/report.txt";
}

bool ReportPages::make (std::string path, std::string query, Done done)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopping || jobs.size() >= maxWaiting)
            return false;

        jobs.push_back ({ std::move (path), std::move (query), std::move (done) });
    }

    wake.notify_one();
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

    return { "application/json", ReportFormats::toJson (report) };
}

void ReportPages::run()
{
    for (;;)
    {
        Job job;

        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return stopping || ! jobs.empty(); });

            if (stopping)
                return;

            job = std::move (jobs.front());
            jobs.pop_front();
        }

        job.done (makeNow (folder, settings, job.path, job.query));
    }
}
