#include "LogPages.h"
#include "ShowLogCsv.h"
#include "ShowLogFolder.h"

namespace
{
    constexpr std::string_view prefix = "/log/";

    // Day names are digits and dashes: nothing in them needs escaping.
    std::string makeList (const juce::File& folder)
    {
        std::string items;

        for (const auto& day : ShowLogFolder::listDays (folder))
        {
            const auto name = day.fileName.toStdString();
            items += "<li><a href=\"/log/" + name + "\" download>" + name + "</a> "
                   + juce::File::descriptionOfSizeInBytes (day.size).toStdString() + "</li>\n";
        }

        return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>Cindravox show log</title>\n<link rel=\"stylesheet\" href=\"/crew.css\">\n"
               "<link rel=\"icon\" href=\"/logo.png\">\n</head>\n<body class=\"log-list\">\n<main>\n"
               "<h1>Show log</h1>\n"
             + (items.empty() ? std::string ("<p>No messages have been logged yet.</p>\n") : "<ul>\n" + items + "</ul>\n")
             + "<p><a href=\"/\">Back to the monitor</a></p>\n</main>\n</body>\n</html>\n";
    }
}

std::optional<LogPages::Page> LogPages::find (std::string_view path, const juce::File& folder)
{
    if (folder == juce::File() || path.substr (0, prefix.size()) != prefix)
        return std::nullopt;

    const auto name = path.substr (prefix.size());

    if (name.empty())
        return Page { "text/html; charset=utf-8", makeList (folder), {}, {} };

    if (! ShowLogFolder::isDayFileName (name))
        return std::nullopt;

    // Sent in pieces as it is read, never whole in memory: a day can be tens of MB.
    const auto file = folder.getChildFile (juce::String (std::string (name)));

    // Today's file is made with the day's first message; the link to it is offered all
    // day, and before that message it gives the header alone rather than no file.
    if (! file.existsAsFile())
    {
        if (name != ShowLogFolder::getFileName (juce::Time::getCurrentTime()).toStdString())
            return std::nullopt;

        return Page { "text/csv; charset=utf-8", ShowLogCsv::getHeader(), {}, std::string (name) };
    }

    return Page { "text/csv; charset=utf-8", {}, file, std::string (name) };
}

std::string LogPages::makeLinks (juce::Time now)
{
    const auto today = ShowLogFolder::getFileName (now).toStdString();
    return "<nav class=\"log-links\"><a href=\"/log/" + today + "\" download>Download today's log</a>"
           " <a href=\"/log/\">Every day's log</a></nav>";
}
