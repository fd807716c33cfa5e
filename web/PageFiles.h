#pragma once

#include <string_view>

/** One file of the crew view's page, served from the program itself. */
struct PageFile
{
    std::string_view contentType;
    std::string_view content;
};

/** The page's file at a path (/, /crew.css, ...), or null where there is none. */
const PageFile* findPageFile (std::string_view path);
