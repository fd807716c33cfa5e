#pragma once

#include "ShownMessage.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

/** The show log's folder: one file a local calendar day, named YYYY-MM-DD.csv. */
namespace ShowLogFolder
{
    /** Where the log goes unless told otherwise: where each system keeps an
        application's logs. */
    juce::File getDefault();

    /** The name of the day's file for a local time: 2026-12-16.csv */
    juce::String getFileName (juce::Time time);

    /** Whether a name is that of a day's file, and so nothing else: no folder, no
        other extension, no other characters. */
    bool isDayFileName (std::string_view name);

    struct Day
    {
        juce::String fileName;
        juce::int64 size = 0;
    };

    /** The days that have files, newest first; with their sizes where asked, or else
        with those names only, whatever they are (a reader finds out on opening). */
    std::vector<Day> listDays (const juce::File& folder, bool withSizes = true);

    /** Some bytes of a day's file, and its length when they were read. */
    struct Piece
    {
        bool found = false;         // whether the file was there
        juce::int64 fileSize = 0;
        juce::int64 offset = 0;     // where the bytes start
        std::string bytes;
    };

    /** Reads up to maxBytes of a file from offset, or its last maxBytes where fromEnd. */
    Piece readPiece (const juce::File& file, juce::int64 offset, std::size_t maxBytes, bool fromEnd);

    /** How the newest messages are read: the days by name, newest first, and the end of
        a day's file. Either may fail (nothing), for a folder that does not answer. */
    struct Access
    {
        std::function<std::optional<std::vector<Day>>()> listDayNames;
        std::function<std::optional<Piece> (const juce::String& fileName, std::size_t tailSize)> readEnd;
    };

    /** The newest messages of the log, up to maxCount, oldest first, read from the ends
        of the files of the newest days (no more of them than it takes). Lines that are
        not the log's own are passed over. Nothing where the access failed. */
    std::optional<std::vector<ShownMessage>> readNewest (const Access& access, std::size_t maxCount);

    /** The same, read here and now from the folder. */
    std::vector<ShownMessage> readNewest (const juce::File& folder, std::size_t maxCount);
}
