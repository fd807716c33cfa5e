#pragma once

#include "ShowLogFolder.h"

#include <optional>
#include <string>
#include <string_view>

/** The show log as the crew view serves it: /log/ lists the days that have files and
    /log/YYYY-MM-DD.csv is one day's file, /log/YYYY-MM-DD.alerts.csv its alerts (served
    by name, not listed). Nothing else under /log/ is served, so no
    request reaches a file outside the log's folder.

    What is read of the folder is read by the show log's workers (see ShowLogWorkers),
    never by the crew view's thread; here are only the paths and the pages.
*/
namespace LogPages
{
    struct Request
    {
        /** Empty for the list of days; else the day's file name (and the name under
            which a browser saves it). */
        std::string fileName;

        bool isList() const noexcept     { return fileName.empty(); }
    };

    /** What a path under /log/ asks for, or nothing (404) for any other path. */
    std::optional<Request> parse (std::string_view path);

    /** The list of days, newest first, as the page /log/ shows it. */
    std::string makeList (const std::vector<ShowLogFolder::Day>& days);

    constexpr const char* listType = "text/html; charset=utf-8";
    constexpr const char* dayType = "text/csv; charset=utf-8";

    /** What a viewer is told where the folder does not answer within its deadline. */
    constexpr std::string_view notAnswering = "The show log's folder is not answering; try again later\n";

    /** What a viewer is told where too many requests for the folder wait already. */
    constexpr std::string_view busy = "The show log is busy; try again later\n";

    /** The page's links to the log (today's file and the list), to go into its HTML. */
    std::string makeLinks (juce::Time now);
}
