#pragma once

#include "ReportChoices.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

/** The show report's answers, /report.json, /report.csv and /report.txt, made from the
    show log's folder on a thread of their own: a share that stops answering holds that
    thread, never the crew view's. (/report/ is a page file; it asks for /report.json.)
*/
class ReportPages
{
public:
    ReportPages (juce::File logFolder, ReportSettings settings);

    /** Stops the thread: what waits is dropped, and a report being made is given up to
        stopWait to end. One that takes longer (a share that stopped answering holds its
        reads) is left to end by itself, and its answer is dropped: quitting never waits
        for a folder. */
    ~ReportPages();
    void stop();

    static constexpr std::chrono::milliseconds stopWait { 300 };

    static bool isReportPath (std::string_view path);

    struct Answer
    {
        std::string contentType, body;
    };

    using Done = std::function<void (Answer)>;

    /** Makes the answer for a path and its query on the report's thread, and hands it
        to done there. Returns false, calling nothing, where too many already wait (the
        folder is not answering). Called on the crew view's thread. */
    bool make (std::string path, std::string query, Done done);

    /** The answer itself, as the report's thread makes it: reads the folder. */
    static Answer makeNow (const juce::File& logFolder, const ReportSettings& settings,
                           std::string_view path, std::string_view query);

    static constexpr std::size_t maxWaiting = 8;

private:
    struct Job
    {
        std::string path, query;
        Done done;
    };

    // What the thread shares with this object, which it may outlive.
    struct Shared
    {
        Shared (juce::File folderToUse, ReportSettings settingsToUse)
            : folder (std::move (folderToUse)), settings (settingsToUse) {}

        const juce::File folder;
        const ReportSettings settings;

        std::mutex lock;
        std::condition_variable wake, idle;
        std::deque<Job> jobs;       // guarded by lock
        bool stopping = false;      // guarded by lock
        bool busy = false;          // guarded by lock
    };

    static void run (std::shared_ptr<Shared> shared);

    const std::shared_ptr<Shared> shared;
    std::thread thread;
};
