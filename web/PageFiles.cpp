/*
 * Maps a fixed set of URL paths to files compiled into the program. The table is built on the
 * first lookup and kept until exit, so the pointers handed out stay valid and no content is
 * copied.
 */
#include "PageFiles.h"

#include <BinaryData.h>
#include <CrewPageData.h>

#include <array>

namespace
{
    struct Route
    {
        std::string_view path;
        PageFile file;
    };

    // Takes the size explicitly because an image may contain zero bytes, at which a length found
    // by scanning would stop.
    std::string_view view (const char* data, int size)
    {
        return { data, (std::size_t) size };
    }

    // The count must match the rows: with too few rows, the spare entries would have an empty path
    // and content.
    const std::array<Route, 7>& getRoutes()
    {
        static const std::array<Route, 7> routes {{
            { "/",          { "text/html; charset=utf-8",       view (CrewPageData::index_html, CrewPageData::index_htmlSize) } },
            { "/crew.css",  { "text/css; charset=utf-8",        view (CrewPageData::crew_css, CrewPageData::crew_cssSize) } },
            { "/crew.js",   { "text/javascript; charset=utf-8", view (CrewPageData::crew_js, CrewPageData::crew_jsSize) } },
            { "/logo.png",  { "image/png",                      view (BinaryData::logo_png, BinaryData::logo_pngSize) } },
            { "/report/",   { "text/html; charset=utf-8",       view (CrewPageData::report_html, CrewPageData::report_htmlSize) } },
            { "/report.css", { "text/css; charset=utf-8",       view (CrewPageData::report_css, CrewPageData::report_cssSize) } },
            { "/report.js", { "text/javascript; charset=utf-8", view (CrewPageData::report_js, CrewPageData::report_jsSize) } },
        }};

        return routes;
    }
}

const PageFile* findPageFile (std::string_view path)
{
    // Only an exact match counts: /report/ is found, /report is not.
    for (const auto& route : getRoutes())
        if (route.path == path)
            return &route.file;

    return nullptr;
}
