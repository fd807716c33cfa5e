#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

/** The show log as the crew view serves it: /log/ lists the days that have files and
    /log/YYYY-MM-DD.csv is one day's file. Nothing else under /log/ is served, so no
    request reaches a file outside the log's folder. */
namespace LogPages
{
    struct Page
    {
        std::string contentType;

        /** The page itself; empty for a day's file, which is sent from the file (today's
            before its first message is the header alone, here). */
        std::string body;

        /** For a day's file: the file, and the name under which a browser saves it. */
        juce::File file;
        std::string downloadName;
    };

    /** The page at a path under /log/, or nothing (404) for any other path. */
    std::optional<Page> find (std::string_view path, const juce::File& logFolder);

    /** The page's links to the log (today's file and the list), to go into its HTML. */
    std::string makeLinks (juce::Time now);
}
