/*
 * Turns paths under /log/ into requests and builds the HTML that leads back to them. The links
 * written by makeList and makeLinks start with the same /log/ that parse strips, so the two sides
 * must change together. Nothing here opens a file: parse judges a name by its form alone.
 */
#include "LogPages.h"
#include "ShowLogAlerts.h"

namespace
{
    constexpr std::string_view prefix = "/log/";
}

std::optional<LogPages::Request> LogPages::parse (std::string_view path)
{
    // A path shorter than the prefix, such as /log, compares unequal and is turned down; for
    // exactly /log/ the name below is empty, which asks for the list.
    if (path.substr (0, prefix.size()) != prefix)
        return std::nullopt;

    const auto name = path.substr (prefix.size());

    // A day's alerts file is served by its name, beside the day's, though not listed.
    if (! name.empty() && ! ShowLogFolder::isDayFileName (name) && ! ShowLogAlerts::isFileName (name))
        return std::nullopt;

    return Request { std::string (name) };
}

std::string LogPages::makeList (const std::vector<ShowLogFolder::Day>& days)
{
    // Day names are digits and dashes: nothing in them needs escaping.
    std::string items;

    // Keeps the order it is given, so the caller must pass the newest day first.
    for (const auto& day : days)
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

std::string LogPages::makeLinks (juce::Time now)
{
    const auto today = ShowLogFolder::getFileName (now).toStdString();
    return "<nav class=\"log-links\"><a href=\"/log/" + today + "\" download>Download today's log</a>"
           " <a href=\"/log/\">Every day's log</a></nav>";
}
